// Text from outside that names no encoding: old servers and playlists made on
// Windows send Windows-1252 where they do not send UTF-8.
#pragma once

#include <string>
#include <string_view>

// Never fails: the five bytes Windows-1252 leaves undefined map to U+0081,
// U+008D, U+008F, U+0090 and U+009D, as Windows itself maps them.
std::wstring Cp1252ToWide(std::string_view bytes);
wchar_t Cp1252Char(unsigned char byte);
// UTF-8 when the bytes are valid UTF-8, else Windows-1252, as UTF-8.
std::string Utf8OrCp1252(std::string_view bytes);
