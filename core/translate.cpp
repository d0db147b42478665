/*
 * Keeps two text tables, English and French, filled by AddTranslation, plus a flag that
 * SetLanguage sets to pick which table a lookup tries first. Translate looks in the active table,
 * then the other, and on a miss hands back the key itself from a per-thread buffer. TranslateCount
 * first tries French count rows named "#form|key", then falls back to Translate. DetectUiLanguage
 * reads only the environment and leaves the flag to its caller.
 */
#include "core/translate.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/text.h"

namespace {

// Texts live as long as the process, so pointers into them stay valid.
using TranslationTable = std::unordered_map<std::string, std::wstring>;

// Both tables are function statics, so they exist on the first call whatever the order of static
// initialisation.
TranslationTable& Table(bool french) {
  static TranslationTable en;
  static TranslationTable fr;
  return french ? fr : en;
}

// Set only by SetLanguage; every lookup reads it to choose the table it tries first.
bool g_french = false;
// Fixed storage, so a pointer handed out earlier shows the next miss instead of dangling.
thread_local wchar_t t_miss[512];

}  // namespace

// Any language but "en" or "fr" is dropped; operator[] inserts or overwrites, so the last
// registration for a key wins.
void AddTranslation(const char* language, const char* key, const wchar_t* text) {
  if (!language || !key || !text) return;
  if (std::strcmp(language, "en") == 0)
    Table(false)[key] = text;
  else if (std::strcmp(language, "fr") == 0)
    Table(true)[key] = text;
}

void AddTranslation(const char* language, const char* key, const std::wstring& text) {
  AddTranslation(language, key, text.c_str());
}

std::string DetectUiLanguage() {
  // The first variable that is set, non-empty and has a language part decides; the ones after it
  // are not read.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string value(v);
    // LANGUAGE is a colon list; its first entry counts.
    value = value.substr(0, value.find(':'));
    // For example "fr_CA.UTF-8" gives "fr", and LANGUAGE="de:fr" is cut to "de", which gives "en".
    const std::string lang = value.substr(0, value.find_first_of("_.@"));
    // A value that starts with a separator, such as ".UTF-8", has no language part and moves on to
    // the next variable.
    if (lang.empty()) continue;
    return EqualsNoCase(lang, "fr") ? "fr" : "en";
  }
  return "en";
}

void SetLanguage(const char* code) {
  if (!code) return;
  // The match is exact and case-sensitive: "FR" or "fr_CA" select English.
  g_french = std::strcmp(code, "fr") == 0;
}

const char* GetLanguageCode() { return g_french ? "fr" : "en"; }

const wchar_t* Translate(const char* key) {
  if (!key) return L"";
  const std::string k(key);
  const TranslationTable& first = Table(g_french);
  auto it = first.find(k);
  if (it != first.end()) return it->second.c_str();
  const TranslationTable& second = Table(!g_french);
  it = second.find(k);
  if (it != second.end()) return it->second.c_str();
  std::wstring wide = Utf8ToWide(k);
  // A key over 511 units turns into an empty text, so the copy plus its terminator always fits the
  // 512 slots.
  if (Utf16Length(wide) > 511) wide.clear();
  // Characters outside the BMP take two units of the limit but one slot here.
  std::copy(wide.begin(), wide.end(), t_miss);
  t_miss[wide.size()] = L'\0';
  return t_miss;
}

std::string TranslateUtf8(const char* key) { return WideToUtf8(Translate(key)); }

const wchar_t* TranslateCount(const char* key, long long first, long long second) {
  if (!key) return L"";
  auto singular = [](long long n) { return n == 0 || n == 1; };
  // Bit 1 means the first count is singular and bit 2 the second. Counts (1, 5) give form 1, (0,
  // 1) give 3, and (3) with the default second of -1 gives 0.
  const int form = (singular(first) ? 1 : 0) | (singular(second) ? 2 : 0);
  if (g_french && form != 0) {
    const TranslationTable& fr = Table(true);
    // Only French looks for count rows; a missing row falls through to the key's plain text.
    const auto it = fr.find("#" + std::to_string(form) + "|" + key);
    if (it != fr.end()) return it->second.c_str();
  }
  return Translate(key);
}

std::size_t TranslationCount(const char* language) {
  if (!language) return 0;
  // Counts distinct keys, so a key registered twice counts once.
  if (std::strcmp(language, "en") == 0) return Table(false).size();
  if (std::strcmp(language, "fr") == 0) return Table(true).size();
  return 0;
}

void ForEachTranslation(const char* language, void (*fn)(const std::string&, const std::wstring&, void*),
                        void* user) {
  if (!language || !fn) return;
  const bool fr = std::strcmp(language, "fr") == 0;
  if (!fr && std::strcmp(language, "en") != 0) return;
  for (const auto& [k, v] : Table(fr)) fn(k, v, user);
}
