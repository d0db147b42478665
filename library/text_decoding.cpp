#include "library/text_decoding.h"

#include "base/text.h"

std::wstring DecodePlaylistText(std::string_view bytes) {
  return IsValidUtf8(bytes) ? Utf8ToWide(bytes) : Cp1252ToWide(bytes);
}

std::wstring DecodePlaylistEntry(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  std::wstring legacy = Cp1252ToWide(bytes);
  // A scheme in the Windows-1252 reading marks a URL; anything else is taken as a file name.
  if (HasUrlScheme(legacy)) return legacy;
  return PathToWide(bytes);
}

bool IsFileUri(std::wstring_view text) {
  static constexpr std::wstring_view kScheme = L"file://";
  if (text.size() < kScheme.size()) return false;
  return EqualsNoCase(text.substr(0, kScheme.size()), kScheme);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool FileUriToPath(std::wstring_view uri, std::wstring* path) {
  if (!IsFileUri(uri)) return false;
  const std::string rest = WideToUtf8(uri.substr(7));
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view host = std::string_view(rest).substr(0, slash);
  if (!host.empty() && !EqualsNoCase(host, "localhost")) return false;
  std::string decoded;
  decoded.reserve(rest.size() - slash);
  for (std::size_t i = slash; i < rest.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  // A line break would split the entry when the playlist is saved.
  if (decoded.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return false;
  *path = PathToWide(decoded);
  return true;
}

std::string PathToFileUri(std::wstring_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : WideToUtf8(path)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // High nibble, then low: a space (0x20) becomes "%20".
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}
