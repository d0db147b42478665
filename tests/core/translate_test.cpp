/*
 * Exercises the translation table: lookups try the active language first, then English, and on a
 * miss copy the key itself into a buffer that belongs to the calling thread. A later registration
 * of the same language and key replaces the earlier text. The UI language is chosen from locale
 * environment variables.
 */
#include "core/translate.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(Translate, LookupOrderAndMisses) {
  AddTranslation("en", "Only English", L"Only English");
  AddTranslation("en", "Playing", L"Playing");
  AddTranslation("fr", "Playing", L"Lecture");
  AddTranslation("de", "Playing", L"Wiedergabe");  // other languages are ignored
  AddTranslation(nullptr, "x", L"y");
  AddTranslation("fr", nullptr, L"y");
  SetLanguage("fr");
  EXPECT_STREQ(Translate("Playing"), L"Lecture");
  EXPECT_STREQ(Translate("Only English"), L"Only English");  // the other table is second choice
  EXPECT_STREQ(Translate(nullptr), L"");
  EXPECT_EQ(TranslateUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // An unsupported language leaves the active code at "en".
  SetLanguage("de");
  EXPECT_STREQ(GetLanguageCode(), "en");
  EXPECT_STREQ(Translate("Playing"), L"Playing");
  SetLanguage(nullptr);
  EXPECT_STREQ(GetLanguageCode(), "en");
  // A later registration replaces the text.
  AddTranslation("en", "Playing", L"Now playing");
  EXPECT_STREQ(Translate("Playing"), L"Now playing");
}

TEST(Translate, MissBufferIsPerThread) {
  // The pointer aims into this thread's miss buffer, so the next miss on this thread rewrites it,
  // while a miss on another thread does not.
  const wchar_t* first = Translate("first miss");
  EXPECT_STREQ(first, L"first miss");
  std::thread([] { EXPECT_STREQ(Translate("other thread"), L"other thread"); }).join();
  EXPECT_STREQ(first, L"first miss");
  Translate("second miss");
  EXPECT_STREQ(first, L"second miss");
  // A key longer than the buffer gives an empty text.
  EXPECT_STREQ(Translate(std::string(600, 'k').c_str()), L"");
  // 511 characters still come back whole, while 600 give an empty text.
  EXPECT_STREQ(Translate(std::string(511, 'k').c_str()), std::wstring(511, L'k').c_str());
}

TEST(Translate, DetectsFrenchFromTheEnvironment) {
  // LANGUAGE wins over LC_ALL and LANG, so "de_DE" there gives "en" despite LANG=fr_FR, and an
  // empty LANGUAGE falls through to LANG.
  const struct { const char* language; const char* lc_all; const char* lang; const char* expected; } cases[] = {
      {"fr_CA:en", nullptr, nullptr, "fr"}, {nullptr, "fr_FR.UTF-8", nullptr, "fr"}, {nullptr, nullptr, "fr_BE@euro", "fr"},
      {"de_DE", nullptr, "fr_FR", "en"},    {nullptr, nullptr, "C", "en"},           {nullptr, nullptr, nullptr, "en"},
      {"", nullptr, "fr", "fr"},
  };
  for (const auto& c : cases) {
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lc_all);
    // Cleared on every pass so a value from the real environment cannot decide a case.
    unsetenv("LC_MESSAGES");
    set("LANG", c.lang);
    EXPECT_EQ(DetectUiLanguage(), c.expected) << (c.language ? c.language : "") << "|" << (c.lang ? c.lang : "");
  }
}
