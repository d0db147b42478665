// File names: the plain names the program makes from outside texts (a
// recording's template, an episode's or a video's title), the name and folder
// parts of a path, and the extension by which a name is told apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One plain file name of a folder: separators and control characters become
// "_", and so does a leading "." (neither hidden nor "." or ".."). The name is
// cut to maxBytes of UTF-8 at a character boundary, the cut taken from before
// the extension so the extension stays.
std::wstring CleanFileName(std::wstring_view name, std::size_t maxBytes = 255);

// The part after the last "/"; the whole text when it holds none. A "\" is
// an ordinary character of a Linux name.
std::wstring GetFileName(const std::wstring& path);
std::string GetFileName(const std::string& path);
// The part before the last "/": "." when the text holds none, "/" for a name
// at the root.
std::string FolderOfPath(const std::string& path);

// From the last "." of the whole text to its end, ASCII lower-cased; empty
// when the text holds no ".". A "." in a folder name counts when the file
// name has none, so callers pass what they mean to test.
std::wstring PathExtension(std::wstring_view path);
