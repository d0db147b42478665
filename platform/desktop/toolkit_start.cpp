/*
 * Plans the program's locale with ChooseToolkitLocale, then SetProgramLocale applies it: LANGUAGE,
 * the first installed fallback locale, and numbers in C.
 */
#include "platform/desktop/toolkit_start.h"

#include <stdlib.h>

#include <clocale>

ToolkitLocale ChooseToolkitLocale(const std::string& code, const char* current) {
  ToolkitLocale plan;
  plan.language = code;
  // For example, a current locale of "en_US.UTF-8" or null gets the French list, while
  // "fr_CA.UTF-8" keeps the desktop's locale.
  if (code == "fr" && (!current || std::string(current).compare(0, 2, "fr") != 0)) {
    plan.locales = {"fr_FR.UTF-8", "fr_FR.utf8", "fr_CA.UTF-8", "fr_BE.UTF-8", "fr_CH.UTF-8"};
  }
  return plan;
}

void SetProgramLocale(const char* code) {
  const char* current = std::setlocale(LC_ALL, "");
  const ToolkitLocale plan = ChooseToolkitLocale(code ? code : "", current);
  if (!plan.language.empty()) setenv("LANGUAGE", plan.language.c_str(), 1);
  for (const std::string& name : plan.locales) {
    if (std::setlocale(LC_ALL, name.c_str())) break;
  }
  std::setlocale(LC_NUMERIC, "C");
}
