#include "base/file_names.h"

#include <gtest/gtest.h>

#include "base/text.h"

TEST(CleanFileName, SeparatorsControlsAndALeadingDot) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a/b", L"a_b"},
      {L"a\\b", L"a_b"},
      {L"\x01x", L"_x"},
      {L"tab\there\x7f\x85", L"tab_here__"},
      {L".hidden", L"_hidden"},
      {L"..", L"_."},
      {L"../../etc/passwd", L"_._.._etc_passwd"},
      {L"Caf\u00e9: \u00e9pisode 3.mp3", L"Caf\u00e9: \u00e9pisode 3.mp3"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.in), c.out) << WideToUtf8(c.in);
}

TEST(CleanFileName, ALongNameKeepsItsExtensionAndEndsOnACharacter) {
  std::wstring title;
  for (int i = 0; i < 100; ++i) title += L'\u20ac';  // three bytes each
  const std::string cut = WideToUtf8(CleanFileName(title + L".m4a"));
  EXPECT_LE(cut.size(), 255u);
  ASSERT_GE(cut.size(), 4u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".m4a");
  // 251 bytes for the stem hold 83 whole characters, none split.
  EXPECT_EQ(cut, WideToUtf8(title.substr(0, 83)) + ".m4a");

  // A "." far from the end is no extension: the name is cut where it must.
  const std::string plain = WideToUtf8(CleanFileName(L"Talk. " + title));
  EXPECT_EQ(plain, WideToUtf8((L"Talk. " + title).substr(0, 6 + 83)));

  // A smaller limit for callers that add to the name.
  EXPECT_EQ(WideToUtf8(CleanFileName(L"abcdefghij.wav", 8)), "abcd.wav");
}

TEST(GetFileName, CutsAtLastSlashOnly) {
  EXPECT_EQ(GetFileName(std::wstring(L"/music/a/b.mp3")), L"b.mp3");
  EXPECT_EQ(GetFileName(std::wstring(L"http://host/x/stream.mp3")), L"stream.mp3");
  EXPECT_EQ(GetFileName(std::wstring(L"bare.ogg")), L"bare.ogg");
  EXPECT_EQ(GetFileName(std::wstring(L"/music/")), L"");
  // A backslash is an ordinary file-name character here.
  EXPECT_EQ(GetFileName(std::wstring(L"/m/C:\\a\\b.mp3")), L"C:\\a\\b.mp3");
}
