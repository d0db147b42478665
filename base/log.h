// A short diagnostic trace: "tallowbrine.log" in the folder the program
// names (its local data folder), written line by line, moved to ".old" at 1 MiB.
#pragma once

#include <string>

// The log file InitLogger chose; empty before.
std::wstring GetLogFilePath();
void InitLogger(const std::wstring& folder);
void ShutdownLogger();
// tag: "INIT", "EXIT", "MPV"; text: UTF-8.
void LogLine(const char* tag, const std::string& text);
void LogFormat(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWide(const char* tag, const std::wstring& text);
