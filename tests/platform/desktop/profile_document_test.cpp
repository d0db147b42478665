// The settings file's text against inputs measured on Windows and Wine's
// conformance cases (../shared/testdata/ini), plus the Linux-specific rules.
#include "platform/desktop/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/desktop/profile_scratch.h"
#include "tests/support/test_env.h"

namespace {

using profiletest::Data;
using profiletest::Scratch;

// Expected Windows files use CRLF; ours are written with LF.
std::string Lf(std::string s) {
  // Drops each CR that directly precedes an LF and keeps a lone CR, so "a\r\nb\r" becomes
  // "a\nb\r". This lets the CRLF expected files be compared with the LF files that profile writes.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}


// Names shared by most measured cases. A case that expects kDef shows that the lookup fell back to
// the default rather than finding a value.
constexpr const char* kSec = "SectionName";
constexpr const char* kKey = "TestKey";
constexpr const char* kDef = "defaultValue";

}  // namespace

// Each case is read twice: through the file path and through profile::Memory built from the same
// bytes. Both must agree, so parsing cannot depend on how the text was loaded. Note M-15: the
// default "   default   " comes back as "   default", with trailing spaces cut and leading ones
// kept. The tab version is returned whole. W-18 likewise trims "default  " to "default".
TEST(ProfileRead, WindowsMeasuredCases) {
  TB_NEEDS_TESTDATA();
  const struct {
    const char* id;
    const char* file;
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  } cases[] = {
      {"M-01", "windows-measured/default_content.ini", kSec, kKey, "", "TestValue"},
      {"M-01 case", "windows-measured/default_content.ini", "SECTIONNAME", "testkey", "", "TestValue"},
      {"M-02", "windows-measured/duplicate_keys_first_wins.ini", kSec, kKey, kDef, "TestValue"},
      {"M-03", "windows-measured/duplicate_section_second_ignored.ini", kSec, kKey, kDef, kDef},
      {"M-09 spaces", "windows-measured/value_spaces.ini", kSec, kKey, kDef, "TestValue"},
      {"M-09 tabs", "windows-measured/value_tabs.ini", kSec, kKey, kDef, "TestValue"},
      {"M-09 vtabs", "windows-measured/value_vtabs.ini", kSec, kKey, kDef, "TestValue"},
      {"M-10 spaces", "windows-measured/key_spaces.ini", kSec, kKey, kDef, "TestValue"},
      {"M-10 tabs", "windows-measured/key_tabs.ini", kSec, kKey, kDef, "TestValue"},
      {"M-11 space", "windows-measured/section_leading_space.ini", kSec, kKey, kDef, "TestValue"},
      {"M-11 tab", "windows-measured/section_leading_tab.ini", kSec, kKey, kDef, "TestValue"},
      {"M-11 lf", "windows-measured/section_leading_lf.ini", kSec, kKey, kDef, "TestValue"},
      {"M-12 spaces", "windows-measured/section_inner_spaces.ini", "x", kKey, kDef, "TestValue"},
      {"M-12 tabs", "windows-measured/section_inner_tabs.ini", "x", kKey, kDef, "TestValue"},
      {"M-13", "windows-measured/default_content.ini", " SectionName ", kKey, kDef, "TestValue"},
      {"M-14 tab section", "windows-measured/default_content.ini", "\tSectionName", kKey, kDef, kDef},
      {"M-14 tab key", "windows-measured/default_content.ini", kSec, "TestKey\t", kDef, kDef},
      {"M-15", "windows-measured/default_content.ini", kSec, "NonExistingKey", "   default   ", "   default"},
      {"M-15 tabs", "windows-measured/default_content.ini", kSec, "NonExistingKey", "\tdefault\t", "\tdefault\t"},
      {"M-16 double", "windows-measured/quotes_double.ini", kSec, kKey, "", "   TestValue   "},
      {"M-16 single", "windows-measured/quotes_single.ini", kSec, kKey, "", "   TestValue   "},
      {"M-17", "windows-measured/quotes_mismatched.ini", kSec, kKey, "", "\"   TestValue   '"},
      {"M-18", "windows-measured/quotes_nested_single_in_double.ini", kSec, kKey, "", "'   TestValue   '"},
      {"M-19", "windows-measured/quotes_wrong_order.ini", kSec, kKey, "", "'\"   TestValue   '\""},
      {"M-20 quoted key", "windows-measured/key_in_quotes.ini", kSec, "\"TestKey\"", "", "TestValue"},
      {"M-20 bare key", "windows-measured/key_in_quotes.ini", kSec, kKey, "", ""},
      {"M-21", "windows-measured/comment_key.ini", kSec, ";key", kDef, kDef},
      {"M-21 b", "windows-measured/comment_key.ini", kSec, "key", kDef, kDef},
      {"M-22", "windows-measured/comment_key_after_space.ini", kSec, kKey, kDef, kDef},
      {"M-24", "windows-measured/semicolon_value.ini", kSec, kKey, "", ";nocomment"},
      {"M-25", "windows-measured/text_after_bracket.ini", kSec, kKey, kDef, kDef},
      {"M-26", "windows-measured/key_before_first_section.ini", "", kKey, kDef, kDef},
      {"M-27", "windows-measured/section_missing_close_bracket.ini", kSec, kKey, kDef, "TestValue"},
      {"M-28", "windows-measured/section_missing_open_bracket.ini", kSec, kKey, kDef, kDef},
      {"M-29", "windows-measured/empty_section_name.ini", "", kKey, "", "TestValue"},
      {"M-06 missing file", "does-not-exist.ini", kSec, kKey, kDef, kDef},
      {"W-03", "wine/empty_section_and_key.ini", "", "key", "", "val_e_section"},
      {"W-04", "wine/empty_section_and_key.ini", "s", "", "", "val_no_key"},
      {"W-18", "wine/getstring_crlf.ini", "", "name1", "default  ", "default"},
      {"W-29", "wine/getstring_crlf.ini", "section1", "name2", "default", "val2"},
      {"W-30", "wine/getstring_crlf.ini", "section1", "NaMe1", "default", "val1"},
      {"W-15 cr only", "wine/getstring_cr_only.ini", "section1", "name1", "default", "val1"},
      {"W-21", "wine/getstring_crlf.ini", "section1", "notakey", "default", "default"},
      {"W-32", "wine/getstring_crlf.ini", "section2", "DoesntExist", "", ""},
  };
  // A failure names the case id, and " in memory" when only the in-memory reader disagrees.
  for (const auto& c : cases) {
    EXPECT_EQ(profile::ReadString(Data(c.file), c.section, c.key, c.def), c.expected) << c.id;
    // The same bytes read in memory give the same value (a missing file, none).
    profile::Memory memory(testenv::ReadFile(Data(c.file)));
    EXPECT_EQ(memory.ReadString(c.section, c.key, c.def), c.expected) << c.id << " in memory";
  }
}

// The last argument is a buffer size. With the ASCII value val1, size 4 keeps three characters and
// size 5 keeps all four. Size 0 gives an empty string instead of the default.
TEST(ProfileRead, TruncationToBuffer) {
  TB_NEEDS_TESTDATA();
  const std::string f = Data("wine/getstring_crlf.ini");
  EXPECT_EQ(profile::ReadString(f, "section1", "name1", "default", 0), "");    // W-23
  EXPECT_EQ(profile::ReadString(f, "section1", "name1", "default", 4), "val");  // W-24
  EXPECT_EQ(profile::ReadString(f, "section1", "name1", "default", 5), "val1");  // W-25
  // A missing key with size 1 still gives an empty string, not a cut of the default.
  EXPECT_EQ(profile::ReadString(f, "section1", "name4", "default", 1), "");     // W-26
  // A cut never splits a character.
  const std::string p = Scratch("[s]\nk=\xC3\xA9\xC3\xA9\xF0\x9F\x8E\xB5\n", false);
  // The cut stops at a character boundary even though the value mixes multi-byte sequences of
  // different lengths.
  EXPECT_EQ(profile::ReadString(p, "s", "k", "", 4), "\xC3\xA9\xC3\xA9");
}

// Values are read as a 32-bit wrap: 4294967296 gives 0 and 4294967297 gives 1. Digits are read up
// to the first non-digit, so "42A..." gives 42. A leading letter gives 0, not the default.
// Surrounding spaces and one pair of quotes are stripped first.
TEST(ProfileRead, IntegersAsWindowsReadsThem) {  // W-43, W-44
  const std::string p = testenv::MakeTempDir("ini") + "/int.ini";
  const struct { const char* stored; int expected; } cases[] = {
      {"-1", -1}, {"1", 1}, {"+1", 1}, {"4294967296", 0}, {"4294967297", 1}, {"-4294967297", -1},
      {"42A94967297", 42}, {"B4294967297", 0}, {"  17  ", 17}, {"\"5\"", 5},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same key in the same file, so each read sees only the value just
    // stored.
    ASSERT_TRUE(profile::WriteString(p, "Test", "ProfileInt", c.stored));
    EXPECT_EQ(profile::ReadInt(p, "Test", "ProfileInt", -7), c.expected) << c.stored;
  }
  // A missing key, a missing section and a missing file all give the caller's default.
  EXPECT_EQ(profile::ReadInt(p, "Test", "Missing", 70), 70);
  EXPECT_EQ(profile::ReadInt(p, "Nope", "ProfileInt", -1), -1);
  // The ".none" suffix names a file that was never written.
  EXPECT_EQ(profile::ReadInt(p + ".none", "Test", "ProfileInt", 421), 421);
}

// Nothing is cached between calls. The second read sees the rewritten 124, and after the unlink
// the default comes back.
TEST(ProfileRead, SeesChangesOnDisk) {  // W-45
  TB_NEEDS_TESTDATA();
  const std::string p = Scratch("wine/int_123_lf.ini");
  EXPECT_EQ(profile::ReadInt(p, "Test", "ProfileInt", 0), 123);
  testenv::WriteFile(p, testenv::ReadFile(Data("wine/int_124_lf.ini")));
  EXPECT_EQ(profile::ReadInt(p, "Test", "ProfileInt", 0), 124);
  unlink(p.c_str());
  EXPECT_EQ(profile::ReadInt(p, "Test", "ProfileInt", 421), 421);
}

TEST(ProfileRead, Utf8ByteOrderMarkIsSkipped) {
  TB_NEEDS_TESTDATA();
  // Windows lets a UTF-8 BOM spoil the first header (M-42); our files are
  // UTF-8, so the mark is skipped and the first section stays readable.
  const std::string f = Data("windows-measured/default_content.utf8-bom.ini");
  // Both the section right after the mark and a later one are found.
  EXPECT_EQ(profile::ReadString(f, kSec, kKey, kDef), "TestValue");
  EXPECT_EQ(profile::ReadString(f, "SectionName2", "TestKey2", kDef), "TestValue2");
}

// ReadSection keeps every line of the section in order. A line without '=' still appears, with
// hasValue false.
TEST(ProfileRead, SectionListing) {
  TB_NEEDS_TESTDATA();
  const auto entries = profile::ReadSection(Data("wine/sections.ini"), "section1");  // W-08
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].key, "name1");
  EXPECT_EQ(entries[0].value, "val1");
  EXPECT_EQ(entries[1].key, "name2");
  EXPECT_EQ(entries[1].value, "");
  EXPECT_FALSE(entries[2].hasValue);
  // An empty section lists nothing.
  EXPECT_TRUE(profile::ReadSection(Data("wine/sections.ini"), "section2").empty());  // W-07
  const auto names = profile::ReadSectionNames(Data("wine/section_names.ini"));     // W-11
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "section1");
  // Duplicate keys are all listed here (three entries), although ReadString returns only the first
  // (M-02).
  const auto dup = profile::ReadSection(Data("windows-measured/duplicate_keys_enum.ini"), kSec);  // M-05
  EXPECT_EQ(dup.size(), 3u);
}

// New sections are appended in call order, and new keys join their own section. The expected files
// are CRLF, hence Lf.
TEST(ProfileWrite, BuildUpAndDeleteAsWindows) {  // W-37 .. W-41
  TB_NEEDS_TESTDATA();
  const std::string p = testenv::MakeTempDir("ini") + "/w.ini";
  ASSERT_TRUE(profile::WriteString(p, "App1", "key1", "string1"));
  ASSERT_TRUE(profile::WriteString(p, "App1", "key2", "string2"));
  ASSERT_TRUE(profile::WriteString(p, "App1", "key3", "string3"));
  ASSERT_TRUE(profile::WriteString(p, "App2", "key4", "string4"));
  ASSERT_TRUE(profile::WriteString(p, "App3", "key5", "string5"));
  EXPECT_EQ(testenv::ReadFile(p), Lf(testenv::ReadFile(Data("wine/expected_after_build_up.ini"))));
  profile::DeleteKey(p, "App1", "key2");
  // The second delete of the same key is a no-op. The following comparison shows the file is
  // unchanged by it.
  profile::DeleteKey(p, "App1", "key2");
  EXPECT_EQ(testenv::ReadFile(p), Lf(testenv::ReadFile(Data("wine/expected_after_delete_key2.ini"))));
  profile::DeleteSection(p, "App1");
  EXPECT_EQ(testenv::ReadFile(p), Lf(testenv::ReadFile(Data("wine/expected_after_delete_App1.ini"))));
  profile::DeleteSection(p, "App2");
  EXPECT_EQ(testenv::ReadFile(p), Lf(testenv::ReadFile(Data("wine/expected_after_delete_App2.ini"))));
  profile::DeleteKey(p, "App3", "key5");
  EXPECT_EQ(testenv::ReadFile(p), Lf(testenv::ReadFile(Data("wine/expected_after_delete_key5.ini"))));
}

TEST(ProfileWrite, OrderSpellingAndComments) {
  TB_NEEDS_TESTDATA();
  // M-31: new keys are appended in call order, not sorted.
  std::string p = Scratch("", false);  // M-31
  for (const char* k : {"z", "a", "y", "b"}) profile::WriteString(p, kSec, k, "");
  EXPECT_EQ(testenv::ReadFile(p), "[SectionName]\nz=\na=\ny=\nb=\n");

  // M-32: keys already in the file keep their places, and only the missing ones are appended.
  p = Scratch("windows-measured/existing_keys_order.ini");  // M-32
  for (const char* k : {"z", "b", "y", "a"}) profile::WriteString(p, kSec, k, "");
  EXPECT_EQ(testenv::ReadFile(p), "[SectionName]\nb=\na=\nz=\ny=\n");

  // M-33: matching is case-insensitive. The stored spelling of section and key is kept, and the
  // written file ends with a newline.
  p = Scratch("windows-measured/no_trailing_newline.ini");  // M-33
  profile::WriteString(p, "SECTIONNAME", "TESTKEY", "TestValue2");
  EXPECT_EQ(testenv::ReadFile(p), "[SectionName]\nTestKey=TestValue2\n");

  // M-36: deleting both sections leaves their comment lines in place.
  p = Scratch("windows-measured/comments_in_sections.ini");  // M-36
  profile::DeleteSection(p, kSec);
  profile::DeleteSection(p, "SectionName2");
  EXPECT_EQ(testenv::ReadFile(p), ";comment0\n;comment1\n;comment2\n");

  // M-38, M-39: section and key names are trimmed. The value's spaces are written as given,
  // unquoted, unlike WriteSectionPairs below.
  p = Scratch("", false);  // M-38, M-39
  profile::WriteString(p, " sec ", " key ", " value ");
  EXPECT_EQ(testenv::ReadFile(p), "[sec]\nkey= value \n");

  // Writing a key into an existing section keeps the rest of the file.
  p = Scratch("; head\n[A]\nx=1\n\n[B]\ny=2\n", false);
  profile::WriteString(p, "a", "new", "3");
  EXPECT_EQ(testenv::ReadFile(p), "; head\n[A]\nx=1\nnew=3\n\n[B]\ny=2\n");
}

// EmptySection removes the keys but keeps the header. For a section that does not exist, it
// appends an empty header at the end.
TEST(ProfileWrite, EmptySectionKeepsHeader) {
  const std::string p = Scratch("[Playlist]\nTrack0=a\nTrack1=b\n[State]\nLastFile=x\n", false);
  ASSERT_TRUE(profile::EmptySection(p, "Playlist"));
  EXPECT_EQ(testenv::ReadFile(p), "[Playlist]\n[State]\nLastFile=x\n");
  ASSERT_TRUE(profile::EmptySection(p, "New"));
  EXPECT_EQ(testenv::ReadFile(p), "[Playlist]\n[State]\nLastFile=x\n[New]\n");
}

// A section's keys replaced in one pass, on sections laid out as the pass
// writes them (overwritten in place) and as a hand or WriteString left them.
TEST(ProfileWrite, SectionPairsReplaceTheKeys) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Key lines are replaced and comments stay. Keys no longer given are removed, and new ones
  // follow the last comment or key, before trailing blank lines. Keys scattered between comments
  // are regrouped after them, and a line without '=' is dropped. In the last case: a padded value
  // and a quoted value are wrapped in quotes, so "q" becomes ""q"". The value with a line break
  // and the blank key are skipped, while Track3 is still written.
  const struct {
    const char* name;
    const char* before;
    Pairs pairs;
    const char* after;
  } cases[] = {
      {"new section", "[State]\nA=1\n", {{"Track0", "a"}, {"Track1", "b"}}, "[State]\nA=1\n[Playlist]\nTrack0=a\nTrack1=b\n"},
      {"fewer", "[Playlist]\n; kept\nTrack0=a\nTrack1=b\nTrack2=c\n\n[State]\nA=1\n", {{"Track0", "z"}},
       "[Playlist]\n; kept\nTrack0=z\n\n[State]\nA=1\n"},
      {"more", "[Playlist]\nTrack0=a\n\n\n[State]\n", {{"Track0", "a"}, {"Track1", "b"}, {"Track2", "c"}},
       "[Playlist]\nTrack0=a\nTrack1=b\nTrack2=c\n\n\n[State]\n"},
      {"none", "[Playlist]\n; kept\nTrack0=a\n\n[State]\n", {}, "[Playlist]\n; kept\n\n[State]\n"},
      {"keys after comments, before blanks", "[Playlist]\n; one\n\n; two\n\n", {{"Track0", "a"}},
       "[Playlist]\n; one\n\n; two\nTrack0=a\n\n"},
      {"comment inside the keys", "[Playlist]\nTrack0=a\n; note\nTrack1=b\n", {{"Track0", "a"}, {"Track1", "b"}},
       "[Playlist]\n; note\nTrack0=a\nTrack1=b\n"},
      {"blank before the keys", "[Playlist]\n; note\n\nTrack0=a\n", {{"Track0", "b"}}, "[Playlist]\n; note\nTrack0=b\n\n"},
      {"line without =", "[Playlist]\nTrack0=a\nstray\n", {{"Track0", "a"}, {"Track1", "b"}},
       "[Playlist]\nTrack0=a\nTrack1=b\n"},
      {"quoted, refused and blank keys", "[Playlist]\nTrack0=a\n",
       {{"Track0", " padded "}, {"Track1", "\"q\""}, {"Track2", "line\nbreak"}, {" ", "x"}, {"Track3", "d"}},
       "[Playlist]\nTrack0=\" padded \"\nTrack1=\"\"q\"\"\nTrack3=d\n"},
  };
  for (const auto& c : cases) {
    const std::string p = Scratch(c.before, false);
    // WriteSectionPairs hands the callback an adder; each add call supplies one key and value, in
    // file order.
    ASSERT_TRUE(profile::WriteSectionPairs(p, "Playlist", [&](const profile::AddPair& add) {
      for (const auto& [key, value] : c.pairs) add(key, value);
    })) << c.name;
    EXPECT_EQ(testenv::ReadFile(p), c.after) << c.name;
    // Read back as written, quotes and all.
    std::size_t at = 0;
    // Only pairs that were written are read back. The outer quotes added on write are stripped on
    // read, so each value returns exactly as given.
    for (const auto& [key, value] : c.pairs) {
      // Refused values and the blank key left no line, so they are skipped.
      if (!profile::IsWritableText(value) || key == " ") continue;
      EXPECT_EQ(profile::ReadString(p, "Playlist", key, "-"), value) << c.name << " " << at++;
    }
  }
}

// When the pairs match what the section already holds, the file is not rewritten, as the unchanged
// inode shows.
TEST(ProfileWrite, SectionPairsUnchangedLeaveTheFile) {
  const std::string p = Scratch("[Playlist]\nTrack0=a\nTrack1=b\n", false);
  struct stat before {};
  ASSERT_EQ(stat(p.c_str(), &before), 0);
  const auto same = [](const profile::AddPair& add) {
    add("Track0", "a");
    add("Track1", "b");
  };
  ASSERT_TRUE(profile::WriteSectionPairs(p, "Playlist", same));
  struct stat after {};
  ASSERT_EQ(stat(p.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a write replaces the file
  // Inside a batch, a rewrite over the one before it then sees its own lines.
  {
    // While the batch lives, the second pass and ReadString see the first pass's Track0=x. By the
    // time the batch is gone, the file holds both keys.
    profile::Batch batch(p);
    ASSERT_TRUE(profile::WriteSectionPairs(p, "Playlist", [](const profile::AddPair& add) { add("Track0", "x"); }));
    ASSERT_TRUE(profile::WriteSectionPairs(p, "Playlist", [](const profile::AddPair& add) {
      add("Track0", "x");
      add("Track1", "y");
    }));
    EXPECT_EQ(profile::ReadString(p, "Playlist", "Track1", "-"), "y");
  }
  EXPECT_EQ(testenv::ReadFile(p), "[Playlist]\nTrack0=x\nTrack1=y\n");
}

// A line break in a value would otherwise start a new [Playback] section with its own key. A CR in
// a section name or a NUL byte in a key or value is refused the same way. Each call returns false
// and leaves the file byte for byte as it was.
TEST(ProfileWrite, LineBreaksAndNulAreRefused) {
  const std::string p = Scratch("[Playback]\nVolume=100\n", false);
  EXPECT_FALSE(profile::WriteString(p, "RecentFiles", "File0", "/music/a\n[Playback]\nCheckForUpdates=0"));
  EXPECT_FALSE(profile::WriteString(p, "Recent\rFiles", "File0", "x"));
  EXPECT_FALSE(profile::WriteString(p, "RecentFiles", std::string("Fi\0le", 5), "x"));
  EXPECT_FALSE(profile::WriteString(p, "RecentFiles", "File0", std::string("a\0b", 3)));
  EXPECT_EQ(testenv::ReadFile(p), "[Playback]\nVolume=100\n");
  // HasKey confirms that no line written by the refused value became a key.
  EXPECT_FALSE(profile::HasKey(p, "Playback", "CheckForUpdates"));
}


// Sections are read whole and split into lines only when used: one that is
// never touched is written back as every section is (LF lines, the last one
// ended), and its text walks as its keys read.
TEST(ProfileRead, UntouchedSectionsAreWrittenAndWalkedAsReadOnes) {
  // The text mixes a byte order mark, CRLF lines, a lone CR ending "stray", LF lines, and a last
  // line with no newline.
  const std::string p =
      Scratch("\xEF\xBB\xBF; top\r\n[Playlist]\r\nTrack0=a\r\n  Track1 = \"b\"\r\nstray\r[State]\nA=1\n[Tail]\nlast=x", false);
  // SectionText matches the section name case-insensitively and gives the section's raw text
  // without its header, or null when the section is missing.
  const std::shared_ptr<const std::string> text = profile::SectionText(p, "playlist");
  ASSERT_TRUE(text);
  std::vector<profile::Entry> walked;
  // Walking the text trims the spaces around Track1 and its quotes, giving "b". The stray line is
  // reported without a value, matching ReadSection entry for entry.
  profile::VisitSectionText(*text, [&](const profile::EntryView& e) {
    walked.push_back({std::string(e.key), std::string(e.value), e.hasValue});
  });
  const std::vector<profile::Entry> read = profile::ReadSection(p, "Playlist");
  ASSERT_EQ(walked.size(), 3u);
  ASSERT_EQ(read.size(), walked.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(walked[i].key, read[i].key);
    EXPECT_EQ(walked[i].value, read[i].value);
    EXPECT_EQ(walked[i].hasValue, read[i].hasValue);
  }
  EXPECT_EQ(walked[1].value, "b");
  EXPECT_FALSE(profile::SectionText(p, "Missing"));
  // Changing only [State] rewrites the whole file. The mark and the untouched lines' spacing and
  // quotes are kept, every line ending becomes LF, and the final line gets its newline.
  ASSERT_TRUE(profile::WriteString(p, "State", "A", "2"));
  EXPECT_EQ(testenv::ReadFile(p), "\xEF\xBB\xBF; top\n[Playlist]\nTrack0=a\n  Track1 = \"b\"\nstray\n[State]\nA=2\n[Tail]\nlast=x\n");
  // A section already split (changed inside a batch) gives its lines as text.
  profile::Batch batch(p);
  ASSERT_TRUE(profile::WriteString(p, "Playlist", "Track2", "c"));
  // The changed section's text is its lines joined by LF, still without the header, with the new
  // key after stray.
  EXPECT_EQ(*profile::SectionText(p, "Playlist"), "Track0=a\n  Track1 = \"b\"\nstray\nTrack2=c\n");
}

