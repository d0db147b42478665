// Text lookup: every shown or spoken text is written in English, and that
// English text (UTF-8) is the key under which its display text is found.
#pragma once

#include <string>

// Registers a text; "en" and "fr" only, null arguments ignored; a later call
// for the same language and key replaces the text.
void AddTranslation(const char* language, const char* key, const wchar_t* text);
void AddTranslation(const char* language, const char* key, const std::wstring& text);

// Fills both tables; called once before LoadSettings.
void InitTranslations();

// "fr" when the desktop's language is French, else "en" (from LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG in that order).
std::string DetectUiLanguage();

// "fr" makes French active, any other code English; null changes nothing.
void SetLanguage(const char* code);
const char* GetLanguageCode();

// The active language's text, else the other table's, else the key itself in
// this thread's miss buffer (valid until the same thread's next miss); an
// empty text for a null key or a key longer than 511 UTF-16 units.
const wchar_t* Translate(const char* key);
// Translate() as UTF-8 (a copy).
std::string TranslateUtf8(const char* key);

// Translate() for a text that goes with one or two counts ("%d results",
// "Imported %d feeds, %d skipped", "removed" after a number). French takes
// the singular for 0 and 1: its forms are the rows "#1|" + key (the first
// count singular), "#2|" + key (the second) and "#3|" + key (both), each
// where the wording changes. English keeps the key's text for every count.
// A negative count is no count.
const wchar_t* TranslateCount(const char* key, long long first, long long second = -1);

// Number of registered keys per language (tests and the text-table checks).
std::size_t TranslationCount(const char* language);
// Every key of a language's table (order unspecified).
void ForEachTranslation(const char* language, void (*fn)(const std::string& key, const std::wstring& text, void* user),
                        void* user);
