// A short diagnostic trace: "tallowbrine.log" in the local data folder,
// written line by line, moved to ".old" at 1 MiB.
#pragma once

#include <string>

std::wstring GetLogFilePath();
void InitLogger();
void ShutdownLogger();
// tag: "INIT", "EXIT", "MPV"; text: UTF-8.
void LogLine(const char* tag, const std::string& text);
void LogFormat(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWide(const char* tag, const std::wstring& text);
