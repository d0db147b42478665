// Whether the settings and the library can be kept: checked once at start,
// so a user whose changes would be lost hears it at once, not never.
#pragma once

#include <string>

// The folder that keeps the settings file from ever being saved: it takes no
// new file, and the file is missing or cannot be rewritten in place. Empty
// when saving works, and for a file made read-only on purpose (no write bit),
// which is honoured without a word. A link is judged by its target.
std::string UnsavableSettingsFolder(const std::string& iniPath);

// The warning spoken at start, translated; empty when both are kept.
std::wstring SaveWarningAtStart(const std::string& iniPath, bool databaseOpen);

// What is said when a save of the settings failed in `folder` during the run
// (it stopped taking files, the disk is full), translated.
std::wstring SettingsNotSavedText(const std::string& folder);
