// Names of files the program makes from outside texts: a recording's
// template, an episode's or a video's title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One plain file name of a folder: separators and control characters become
// "_", and so does a leading "." (neither hidden nor "." or ".."). The name is
// cut to maxBytes of UTF-8 at a character boundary, the cut taken from before
// the extension so the extension stays.
std::wstring CleanFileName(std::wstring_view name, std::size_t maxBytes = 255);
