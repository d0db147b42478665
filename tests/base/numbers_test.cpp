#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(FormatTime, Table) {
  const struct { double in; const wchar_t* out; } cases[] = {
      {0, L"0:00"},       {59, L"0:59"},        {59.9, L"0:59"},     {60, L"1:00"},
      {75, L"1:15"},      {95.5, L"1:35"},      {3599, L"59:59"},    {3599.9, L"59:59"},
      {3600, L"1:00:00"}, {3723.7, L"1:02:03"}, {86400, L"24:00:00"}, {100 * 3600 + 5, L"100:00:05"},
      {-5, L"0:00"},      {std::nan(""), L"0:00"}, {std::numeric_limits<double>::infinity(), L"0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.in), c.out) << c.in;
}

TEST(Numbers, LocaleFreeFormatAndParse) {
  EXPECT_EQ(FormatFixed(3.5, 1), "3.5");
  EXPECT_EQ(FormatFixed(-0.04, 1), "0.0");
  EXPECT_EQ(FormatFixed(1.255, 2).substr(0, 3), "1.2");
  bool ok = false;
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix(" 12.5abc", &ok), 12.5);
  EXPECT_TRUE(ok);
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix("+3", &ok), 3);
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix("-2.5", &ok), -2.5);
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix("abc", &ok), 0);
  EXPECT_FALSE(ok);
  for (const char* bad : {"nan", "inf", "-inf", "NaN", "1e999"}) {
    ParseDecimalPrefix(bad, &ok);
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(Numbers, StoredFloatsReadAsAtofWithoutNonFiniteValues) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"2.5", 2.5f}, {" -1.25x", -1.25f}, {"", 0.0f},     {"abc", 0.0f},   {"nan", 7.0f},
      {"-inf", 7.0f}, {"1e39", 7.0f},     {"1e999", 7.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ParseStoredFloat(c.text, 7.0f), c.value) << '"' << c.text << '"';
}
