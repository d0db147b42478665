// The locale the toolkit starts in: GTK's own texts (the file chooser, the
// buttons of a box, the roles Orca reads out) follow the language chosen in
// the program, not the desktop's, and numbers never follow either.
#pragma once

#include <string>
#include <vector>

struct ToolkitLocale {
  std::string language;              // LANGUAGE for gettext; empty leaves it alone
  std::vector<std::string> locales;  // tried in order until one is installed
};

// `code` is the program's language ("fr", "en"; empty when none is chosen),
// `current` the locale the desktop's environment gave (null when it gave
// none that is installed). gettext ignores LANGUAGE under the C locale, so a
// French choice outside a French locale takes any French one installed.
ToolkitLocale ChooseToolkitLocale(const std::string& code, const char* current);

// Sets the process's locale from the environment and `code` as above, with
// numbers in the C locale (libmpv insists). Before the toolkit starts.
void SetProgramLocale(const char* code);
