// Texts that come from outside (file names, tags, stream titles) on their
// way to speech and to the window: control characters never reach either,
// and the bytes of a file name that is not UTF-8 are read as Latin-1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// For the speech service: each control character other than tab, line feed
// and carriage return becomes a space (a synthesiser reads ESC or BEL aloud
// by name, or stumbles on it).
std::wstring SpeakableText(std::wstring_view text);

// One line for a title: tabs and line breaks become spaces, every other
// control character U+FFFD (as invalid UTF-8 shows), and a text longer than
// maxChars keeps its first maxChars - 1 characters and an ellipsis.
std::wstring DisplayLine(std::wstring_view text, std::size_t maxChars);
// The same line, whole, added to `out`: a long list builds its rows without
// a copy for each step.
void AppendDisplayLine(std::wstring& out, std::wstring_view text);
