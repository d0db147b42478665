// The layout audit without a display: the text as drawn, the strict "wider
// than" rule with an injected measure, the report line, and the report file.
#include "settings/layout_audit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "tests/support/test_env.h"

namespace {

// One recorded message box; the trailing bool argument of the hook is not kept.
struct Box {
  std::wstring text, caption;
  MessageIcon icon;
};
std::vector<Box> g_boxes;
// Stands in for ShellOps::messageBox so tests read what would have been shown; the return value 1
// is what the caller receives.
int RecordBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool) {
  g_boxes.push_back({text, caption, icon});
  return 1;
}

class LayoutAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs InitTranslations once per process, though SetUp runs before
    // every test.
    static const bool translations = [] {
      InitTranslations();
      return true;
    }();
    (void)translations;
    SetLanguage("en");
    dir_ = testenv::MakeTempDir("audit");
    // The report file is placed beside the executable, so pointing the executable into the temp
    // dir puts layout_audit.txt at dir_ + "/layout_audit.txt".
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    g_boxes.clear();
    ShellOps ops;
    ops.messageBox = &RecordBox;
    // From here, every message box the audit shows lands in g_boxes instead of on screen.
    SetShellOps(ops);
  }
  void TearDown() override {
    // An empty ShellOps drops RecordBox so later tests see no recorder left behind.
    SetShellOps(ShellOps{});
    SetLanguage("en");
    desktop::SetExecutablePathForTesting("");
  }
  std::string dir_;
};

TEST_F(LayoutAudit, DisplayedTextDropsMnemonicsAndKeepsDoubledAndLastAmpersands) {
  const struct {
    const wchar_t* text;
    const wchar_t* shown;
  } cases[] = {{L"a&&b", L"a&b"}, {L"&Open", L"Open"}, {L"wor&d", L"word"}, {L"end&", L"end&"},
               {L"x&&&y", L"x&y"}, {L"&&", L"&"},     {L"plain", L"plain"}, {L"", L""}};
  // Worked rows: a single & before a letter vanishes, && shows as one &, a trailing & stays
  // because nothing follows it, and x&&&y keeps one & from the pair while the third & is dropped
  // as a mnemonic mark.
  for (const auto& c : cases) EXPECT_EQ(DisplayedText(c.text), c.shown) << WideToUtf8(c.text);
}

TEST_F(LayoutAudit, OnlyANeedGreaterThanTheWidthIsReported) {
  // Control 1001 has no text, so the measure is never asked about it and it cannot be reported
  // even with width 0.
  const std::vector<AuditedControl> controls = {
      {1000, L"&Output device:", AuditKind::Label, 100, nullptr},
      {503, L"&Allow", AuditKind::CheckOrRadio, 100, nullptr},
      {1, L"OK", AuditKind::PushButton, 100, nullptr},
      {1001, L"", AuditKind::Label, 0, nullptr},  // no text: skipped
  };
  // Each control needs what its id says past its width: equal for 1000,
  // one pixel more for 503 and 1.
  const auto measure = [](const AuditedControl& c, const std::wstring& displayed) {
    EXPECT_EQ(displayed.find(L'&'), std::wstring::npos);
    // 1000 needs exactly its width of 100 and is not reported, because only a need strictly
    // greater than the width counts; 503 and 1 need 101 against 100.
    return c.width + (c.id == 1000 ? 0 : 1);
  };
  const std::vector<TruncatedControl> found = FindTruncatedControls(controls, measure);
  // The results come back in the order of the input list.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, 503);
  EXPECT_EQ(found[0].text, L"&Allow");  // as set, ampersand kept
  EXPECT_EQ(found[0].className, L"Button");
  EXPECT_EQ(found[0].has, 100);
  EXPECT_EQ(found[0].needs, 101);
  EXPECT_EQ(found[1].id, 1);
  // The class name follows the kind: a label reports as Static, while check, radio and push
  // buttons report as Button.
  EXPECT_EQ(FindTruncatedControls({{7, L"x", AuditKind::Label, 5, nullptr}},
                                  [](const AuditedControl&, const std::wstring&) { return 6; })[0]
                .className,
            L"Static");
}

TEST_F(LayoutAudit, ReportLinesCutLongTextsTo57CharactersAndAnEllipsis) {
  const std::wstring sixtyOne(61, L'x');
  // 61 characters are cut to 57 plus "...", 60 shown characters in all, while the 60-character
  // text below is kept whole, so cutting starts only above 60.
  EXPECT_EQ(AuditReportLine({623, sixtyOne, L"Button", 40, 212}),
            L"  [623] Button \u2014 \"" + std::wstring(57, L'x') + L"...\" (needs 212 px, has 40 px)\n");
  EXPECT_EQ(AuditReportLine({1000, std::wstring(60, L'y'), L"Static", 9, 10}),
            L"  [1000] Static \u2014 \"" + std::wstring(60, L'y') + L"\" (needs 10 px, has 9 px)\n");
  // Only the heading is translated; the per-control line keeps its English "needs"/"has" wording.
  SetLanguage("fr");
  EXPECT_EQ(BuildAuditReport({{1, L"OK", L"Button", 3, 4}}),
            L"Contr\u00f4les tronqu\u00e9s :\n\n  [1] Button \u2014 \"OK\" (needs 4 px, has 3 px)\n");
}

TEST_F(LayoutAudit, NothingTruncatedShowsTheInformationBoxAndWritesNoFile) {
  // With nothing found, only the information box appears and no report path is touched.
  ShowAuditOutcome({});
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, L"No truncated controls found.");
  EXPECT_EQ(g_boxes[0].caption, L"Layout audit");
  EXPECT_EQ(g_boxes[0].icon, MessageIcon::Information);
  EXPECT_FALSE(testenv::Exists(dir_ + "/layout_audit.txt"));
}

TEST_F(LayoutAudit, TheReportReplacesALinkAtItsPathAndIsUtf8WithLineFeeds) {
  const std::string target = testenv::MakeTempDir("elsewhere") + "/victim.txt";
  ASSERT_TRUE(testenv::WriteFile(target, "untouched"));
  const std::string path = dir_ + "/layout_audit.txt";
  ASSERT_EQ(AuditReportPath(), path);
  // A symlink at the report path pointing to another file checks that writing the report replaces
  // the link itself rather than writing through it.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  SetLanguage("fr");
  ShowAuditOutcome({{623, L"Interpolation s&inc \u00e9", L"Button", 40, 90}});
  // The link's target keeps its old contents.
  EXPECT_EQ(testenv::ReadFile(target), "untouched");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  // lstat does not follow links, so a regular file here means the link was replaced.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const std::string written = testenv::ReadFile(path);
  EXPECT_EQ(written, WideToUtf8(L"Contr\u00f4les tronqu\u00e9s :\n\n  [623] Button \u2014 \"Interpolation s&inc \u00e9\" "
                                L"(needs 90 px, has 40 px)\n"));
  // Line endings are LF only, with no CR from any platform conversion.
  EXPECT_EQ(written.find('\r'), std::string::npos);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, L"Contr\u00f4le de la disposition");
  EXPECT_EQ(g_boxes[0].icon, MessageIcon::Warning);
  // The warning box repeats the written report and then adds the translated "saved in" line with
  // the path.
  EXPECT_EQ(g_boxes[0].text, Utf8ToWide(written) + L"\nRapport enregistr\u00e9 dans :\n" + Utf8ToWide(path));
}

// With the executable in a missing subfolder, the report cannot be created.
TEST_F(LayoutAudit, AFolderThatCannotBeWrittenOnlyDropsTheSavedLines) {
  // A folder that is gone cannot be written by anyone, root included.
  desktop::SetExecutablePathForTesting(dir_ + "/gone/tallowbrine");
  ShowAuditOutcome({{503, L"&Allow", L"Button", 10, 11}});
  ASSERT_EQ(g_boxes.size(), 1u);
  // The box still shows the report but without the saved-in lines, and the missing folder is not
  // created.
  EXPECT_EQ(g_boxes[0].text, L"Truncated controls:\n\n  [503] Button \u2014 \"&Allow\" (needs 11 px, has 10 px)\n");
  EXPECT_FALSE(testenv::Exists(dir_ + "/gone"));
}

}  // namespace
