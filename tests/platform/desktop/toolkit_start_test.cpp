#include "platform/desktop/toolkit_start.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kFrenchLocales = {"fr_FR.UTF-8", "fr_FR.utf8", "fr_CA.UTF-8", "fr_BE.UTF-8",
                                                 "fr_CH.UTF-8"};

// French needs a French locale for gettext to read LANGUAGE; one the desktop
// already gave is kept, and other languages keep the desktop's locale.
TEST(ToolkitLocale, LanguageAndLocalesTried) {
  const struct {
    const char* code;
    const char* current;
    const char* language;
    bool triesFrench;
  } cases[] = {
      {"fr", "en_US.UTF-8", "fr", true},  {"fr", "C", "fr", true},         {"fr", nullptr, "fr", true},
      {"fr", "f", "fr", true},            {"fr", "fr_CA.UTF-8", "fr", false}, {"fr", "fr_FR.utf8", "fr", false},
      {"en", "fr_FR.UTF-8", "en", false}, {"en", nullptr, "en", false},     {"", "en_US.UTF-8", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " in " + (c.current ? c.current : "(none)"));
    const ToolkitLocale plan = ChooseToolkitLocale(c.code, c.current);
    EXPECT_EQ(plan.language, c.language);
    EXPECT_EQ(plan.locales, c.triesFrench ? kFrenchLocales : std::vector<std::string>{});
  }
}

// Whatever the language and whichever locale was found, numbers stay C.
TEST(ToolkitLocale, NumbersStayC) {
  for (const char* code : {"fr", "en", ""}) {
    SCOPED_TRACE(code);
    unsetenv("LANGUAGE");
    SetProgramLocale(code);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const char* language = std::getenv("LANGUAGE");
    EXPECT_EQ(std::string(language ? language : ""), code);
  }
  SetProgramLocale(nullptr);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

}  // namespace
