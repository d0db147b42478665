#include "settings/jump_to_time.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(JumpToTime, ParsesTheThreeFormsAsFormattedInputDoes) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"1:02:03", 3723},     {"62:03", 3723},       {"2:30", 150},        {"95", 95},
      {"95.5", 95.5},        {" 7", 7},             {"1:30:xx", 90},      {"1:30:", 90},
      {"0:0:1", 1},          {"10:00:00", 36000},   {"1 :30", 1},         {"1: 30", 90},
      {"+5", 5},             {"-5", -5},            {"", -1},             {"abc", -1},
      {":30", -1},           {"nan", -1},           {"inf", -1},          {"12abc", 12},
      // 64-bit: hours x 3600 would overflow 32 bits.
      {"3000000:00:00", 10800000000.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseJumpTime(c.text), c.seconds) << '"' << c.text << '"';
  // Absurdly long digit runs saturate instead of wrapping.
  EXPECT_GT(ParseJumpTime("99999999999999999999999:00:00"), 0);
}

TEST(JumpToTime, DecimalsIgnoreTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_DOUBLE_EQ(ParseJumpTime("95.5"), 95.5);
    EXPECT_EQ(FormatJumpTime(95.5), L"1:35");
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(JumpToTime, ShowsThePosition) {
  EXPECT_EQ(FormatJumpTime(0), L"0:00");
  EXPECT_EQ(FormatJumpTime(-3), L"0:00");
  EXPECT_EQ(FormatJumpTime(59 * 60 + 59.9), L"59:59");
  EXPECT_EQ(FormatJumpTime(3600), L"1:00:00");
  EXPECT_EQ(FormatJumpTime(3723.7), L"1:02:03");
  EXPECT_EQ(FormatJumpTime(100 * 3600 + 5), L"100:00:05");
}

namespace {
std::wstring g_initial;
std::wstring g_typed;
bool Prompt(const std::wstring& initial, std::wstring* typed) {
  g_initial = initial;
  *typed = g_typed;
  return true;
}
}  // namespace

TEST(JumpToTime, CommandStoresTheTypedTimeAndIgnoresNoTime) {
  SetJumpTimePrompt(&Prompt);
  g_typed = L"1:02:03";
  JumpToTimeCommand(0, 0);  // nothing plays: the seek does nothing
  EXPECT_EQ(g_initial, L"0:00");
  EXPECT_DOUBLE_EQ(JumpToTimeResult, 3723);
  g_typed = L"soon";
  JumpToTimeCommand(0, 0);
  EXPECT_DOUBLE_EQ(JumpToTimeResult, -1);
  SetJumpTimePrompt(nullptr);
  JumpToTimeResult = 5;
  JumpToTimeCommand(0, 0);
  EXPECT_DOUBLE_EQ(JumpToTimeResult, -1);
}
