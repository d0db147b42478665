#include "core/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/translate.h"
#include "resources/menu.h"

namespace {

std::set<std::string> KeysOf(const char* language) {
  std::set<std::string> keys;
  ForEachTranslation(
      language, [](const std::string& key, const std::wstring&, void* user) { static_cast<std::set<std::string>*>(user)->insert(key); },
      &keys);
  return keys;
}

class Texts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void TearDown() override { SetLanguage("en"); }
};

// printf conversions in order; "%%" counts, so a lost escape shows too. A
// lone "%" before a space or bracket (as in "100 %)") is no conversion.
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex kSpec(R"(%(%|[-+0#]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z)?[diuxXfFeEgGcsp]))");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kSpec); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

std::string AcceleratorText(const std::string& text) {
  const auto tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab);
}

int Count(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

// Single "&" marks; "&&" is a literal ampersand.
int Mnemonics(const std::string& text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (i + 1 < text.size() && text[i + 1] == '&') {
      ++i;
      continue;
    }
    ++n;
  }
  return n;
}

// The French row must be usable wherever the English one is: a format call with
// the same arguments, the same shortcut after the tab, the same layout and one
// mnemonic where the English has one.
void ExpectSameShape(const std::string& where, const std::string& english, const std::string& other,
                     bool check_mnemonic) {
  SCOPED_TRACE(where);
  EXPECT_EQ(Placeholders(other), Placeholders(english));
  EXPECT_EQ(AcceleratorText(other), AcceleratorText(english));
  EXPECT_EQ(Count(other, '\n'), Count(english, '\n'));
  EXPECT_EQ(Count(other, '\r'), Count(english, '\r'));
  EXPECT_EQ(!other.empty() && other.front() == ' ', !english.empty() && english.front() == ' ');
  EXPECT_EQ(!other.empty() && other.back() == ' ', !english.empty() && english.back() == ' ');
  if (check_mnemonic) {
    EXPECT_EQ(Mnemonics(other), Mnemonics(english) > 0 ? 1 : 0);
  }
}

}  // namespace

TEST_F(Texts, CountsOfKeysGroupsAndRegistrations) {
  const auto groups = TextGroups();
  ASSERT_EQ(groups.size(), 4u);
  std::set<std::string> seen;
  std::vector<std::size_t> new_keys;
  std::size_t rows = 0;
  std::set<std::string> repeated, changed;
  std::map<std::string, std::string> first_french;
  for (const TextGroup& group : groups) {
    std::size_t fresh = 0;
    for (const TextRow& row : group.rows) {
      ++rows;
      if (seen.insert(row.key).second) {
        ++fresh;
        first_french[row.key] = row.french;
      } else {
        repeated.insert(row.key);
        if (first_french[row.key] != row.french) changed.insert(row.key);
      }
    }
    new_keys.push_back(fresh);
  }
  EXPECT_EQ(new_keys, (std::vector<std::size_t>{13, 275, 219, 158}));
  EXPECT_EQ(seen.size(), 665u);
  EXPECT_EQ(rows * 2, 1542u);  // English then French for every row
  EXPECT_EQ(repeated.size(), 105u);
  EXPECT_EQ(changed.size(), 45u);
  EXPECT_EQ(TranslationCount("en"), 665u);
  EXPECT_EQ(TranslationCount("fr"), 665u);
  EXPECT_EQ(KeysOf("en"), seen);
  EXPECT_EQ(KeysOf("fr"), seen);
}

TEST_F(Texts, LaterGroupsWinAndKeysAreWhole) {
  SetLanguage("fr");
  EXPECT_STREQ(Translate("Playing"), L"Lecture");  // the second group replaces the first
  EXPECT_STREQ(Translate("Downloading"), L"T\u00e9l\u00e9chargement");
  EXPECT_STREQ(Translate("Speech"), L"Voix");
  EXPECT_STREQ(Translate("Current file"), L"Fichier actuel");
  EXPECT_STREQ(Translate("&Output device:"), L"P\u00e9riph\u00e9rique de &sortie :");
  EXPECT_STREQ(Translate("BTN_YES"), L"Oui");
  EXPECT_STREQ(Translate("libmpv (for video / fallback): "), L"libmpv (vid\u00e9o / repli) : ");
  // The tray menu and the Recent Files submenu, which other code finds by its text.
  EXPECT_STREQ(Translate("P&revious"), L"P&r\u00e9c\u00e9dent");
  EXPECT_STREQ(Translate("&Stop"), L"&Arr\u00eater");
  EXPECT_STREQ(Translate("Recent &Files"), L"&Fichiers r\u00e9cents");
  EXPECT_STREQ(Translate("(Empty)"), L"(Vide)");

  const std::wstring unsubscribe = Translate("Unsubscribe from \"");
  EXPECT_EQ(unsubscribe.rfind(L"Se d\u00e9sabonner de \"", 0), 0u) << WideToUtf8(unsubscribe);
  EXPECT_EQ(KeysOf("fr").count("Unsubscribe from"), 0u);

  const std::set<std::string> keys = KeysOf("fr");
  EXPECT_EQ(keys.count("&Open...\tCtrl+O"), 1u);
  EXPECT_STREQ(Translate("&Open...\tCtrl+O"), L"&Ouvrir...\tCtrl+O");
  EXPECT_EQ(keys.count("&Open..."), 0u);
  EXPECT_STREQ(Translate("&Open..."), L"&Open...");

  // The recording hint shows the placeholder names, not the strftime codes.
  const char* hint = "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";
  EXPECT_STREQ(Translate(hint), L"(Disponibles : {ann\u00e9e}, {mois}, {jour}, {heure}, {minute}, {seconde})");
  SetLanguage("en");
  EXPECT_STREQ(Translate(hint), L"(Available: {year}, {month}, {day}, {hour}, {minute}, {second})");
  EXPECT_STREQ(Translate("Playing"), L"Playing");
  EXPECT_STREQ(Translate("BTN_BROWSE"), L"Browse...");
}

// French takes the singular for 0 and 1; each of two counts on its own.
TEST_F(Texts, CountTextsTakeTheFrenchSingularForZeroAndOne) {
  SetLanguage("fr");
  const char* skipped = "Imported %d feeds, %d skipped";
  struct Case {
    const char* key;
    long long a, b;
    const wchar_t* text;
  } cases[] = {
      {"%d results", 0, -1, L"%d r\u00e9sultat"},
      {"%d results", 1, -1, L"%d r\u00e9sultat"},
      {"%d results", 2, -1, L"%d r\u00e9sultats"},
      {skipped, 1, 5, L"%d flux import\u00e9, %d ignor\u00e9s"},
      {skipped, 5, 1, L"%d flux import\u00e9s, %d ignor\u00e9"},
      {skipped, 0, 1, L"%d flux import\u00e9, %d ignor\u00e9"},
      {skipped, 3, 4, L"%d flux import\u00e9s, %d ignor\u00e9s"},
      {"removed", 1, -1, L"retir\u00e9"},
      {"Playing", 1, -1, L"Lecture"},  // no count form: the text itself
  };
  for (const Case& c : cases) EXPECT_STREQ(TranslateCount(c.key, c.a, c.b), c.text) << c.key << " " << c.a << " " << c.b;
  SetLanguage("en");
  EXPECT_STREQ(TranslateCount("%d results", 1), L"%d results");
  // Every form belongs to a count text of the table.
  const std::set<std::string> keys = KeysOf("fr");
  for (const std::string& key : keys) {
    if (key.rfind("#", 0) == 0) {
      EXPECT_EQ(keys.count(key.substr(key.find('|') + 1)), 1u) << key;
    }
  }
}

TEST_F(Texts, EveryFrenchTextKeepsTheEnglishShape) {
  // The French wording of this check box has no mnemonic as given.
  const std::string no_french_mnemonic = "Co&nvolution Reverb";
  const std::string recording_hint = "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";
  std::size_t checked = 0;
  for (const TextGroup& group : TextGroups()) {
    for (const TextRow& row : group.rows) {
      const std::string english = EnglishText(row);
      ASSERT_NE(row.french, nullptr) << row.key;
      ASSERT_FALSE(english.empty()) << row.key;
      ASSERT_FALSE(std::string(row.french).empty()) << row.key;
      ExpectSameShape(std::string(group.name) + ": " + row.key, english, row.french, row.key != no_french_mnemonic);
      // A display text that differs from its key still fits the key's call sites.
      if (row.english && std::string(group.name) != "symbolic" && row.key != recording_hint)
        ExpectSameShape(std::string("english of ") + row.key, row.key, english, true);
      // UTF-8 that converts back unchanged: no stray bytes in the source.
      EXPECT_EQ(WideToUtf8(Utf8ToWide(row.french)), row.french) << row.key;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 771u);
}

TEST_F(Texts, DisplayTextsNameWhatExistsOnLinux) {
  const std::vector<std::string> windows_only = {".exe", ".dll", "%LOCALAPPDATA%", "system PATH", "BASS", "Windows", "\\"};
  for (const TextGroup& group : TextGroups()) {
    for (const TextRow& row : group.rows) {
      for (const std::string& text : {std::string(EnglishText(row)), std::string(row.french)})
        for (const std::string& word : windows_only)
          EXPECT_EQ(text.find(word), std::string::npos) << row.key << " shows " << word;
    }
  }
  EXPECT_STREQ(Translate("MIDI playback settings (BASSMIDI):"), L"MIDI playback settings (FluidSynth):");
}

TEST_F(Texts, EveryMenuLabelHasAFrenchText) {
  const std::set<std::string> french = KeysOf("fr");
  // Every label has its row; a label named here would be expected to lack one.
  const std::set<std::string> untranslated = {};
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < kMainMenuCount; ++i) {
    labels.push_back(kMainMenu[i].label);
    for (std::size_t j = 0; j < kMainMenu[i].count; ++j)
      if (kMainMenu[i].entries[j].label) labels.push_back(kMainMenu[i].entries[j].label);
  }
  for (std::size_t j = 0; j < kVideoPopupMenuCount; ++j)
    if (kVideoPopupMenu[j].label) labels.push_back(kVideoPopupMenu[j].label);
  ASSERT_GT(labels.size(), 50u);
  for (const std::string& label : labels)
    EXPECT_EQ(french.count(label), untranslated.count(label) ? 0u : 1u) << label;
}
