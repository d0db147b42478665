/*
 * Checks ParseJumpTime against a table of typed times, checks that its decimal point does not
 * follow the C numeric locale, and drives AskJumpTime through a prompt installed with
 * SetJumpTimePrompt. The prompt hook is global state. The third test installs it, sets g_typed
 * before each ask, and clears it with nullptr. After that, an ask yields -1.
 */
#include "settings/jump_to_time.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(JumpToTime, ParsesTheThreeFormsAsFormattedInputDoes) {
  struct Case {
    const char* text;
    double seconds;
  };
  // Worked rows: 1:02:03 is 1×3600 + 2×60 + 3 = 3723, and 62:03 gives the same because minutes are
  // not capped at 59. Text with no leading number gives -1. Trailing junk ends the parse at what
  // was read, so 1:30:xx keeps 90, 12abc keeps 12, and "1 :30" stops after the 1.
  const Case cases[] = {
      {"1:02:03", 3723},     {"62:03", 3723},       {"2:30", 150},        {"95", 95},
      {"95.5", 95.5},        {" 7", 7},             {"1:30:xx", 90},      {"1:30:", 90},
      {"0:0:1", 1},          {"10:00:00", 36000},   {"1 :30", 1},         {"1: 30", 90},
      {"+5", 5},             {"-5", -5},            {"", -1},             {"abc", -1},
      {":30", -1},           {"nan", -1},           {"inf", -1},          {"12abc", 12},
      // 64-bit: hours x 3600 would overflow 32 bits.
      {"3000000:00:00", 10800000000.0},
  };
  // Streaming the quoted text into the failure message names the row that failed.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseJumpTime(c.text), c.seconds) << '"' << c.text << '"';
  // Absurdly long digit runs saturate instead of wrapping.
  EXPECT_GT(ParseJumpTime("99999999999999999999999:00:00"), 0);
}

TEST(JumpToTime, DecimalsIgnoreTheLocale) {
  // A nullptr locale only queries the current name. The name is copied into a std::string because
  // the next setlocale call may overwrite the returned buffer.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  // The French locale uses a comma as its decimal separator. If the machine lacks that locale, the
  // check is skipped rather than failed, and the saved locale is still restored below.
  if (std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_DOUBLE_EQ(ParseJumpTime("95.5"), 95.5);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}


namespace {
std::wstring g_initial;
std::wstring g_typed;
// Records the initial text the prompt was opened with and answers with g_typed, reporting the
// prompt as accepted.
bool Prompt(const std::wstring& initial, std::wstring* typed) {
  g_initial = initial;
  *typed = g_typed;
  return true;
}
}  // namespace

TEST(JumpToTime, TheAskedTimeIsTheTypedOneOrNone) {
  SetJumpTimePrompt(&Prompt);
  g_typed = L"1:02:03";
  EXPECT_DOUBLE_EQ(AskJumpTime(), 3723);
  EXPECT_EQ(g_initial, L"0:00");  // nothing plays
  JumpToTimeCommand(0, 0);        // and the seek does nothing
  g_typed = L"soon";
  EXPECT_DOUBLE_EQ(AskJumpTime(), -1);
  SetJumpTimePrompt(nullptr);
  EXPECT_DOUBLE_EQ(AskJumpTime(), -1);
}
