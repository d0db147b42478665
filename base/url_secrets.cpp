/*
 * Finds each "://" in free text, widens it back over the scheme and forward to a delimiter, and
 * rewrites that span through MaskUrl. MaskUrl replaces the user part with "***" (or "***:***" when
 * it holds a colon), then MaskParameters masks the secret-looking values in the query and
 * fragment. Text outside URLs is copied unchanged, and the wide overload works through UTF-8.
 */
#include "base/url_secrets.h"

#include <cctype>

#include "base/text.h"

namespace {

constexpr std::string_view kMask = "***";

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool EndsUrl(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

bool IsSecretName(std::string_view name) {
  std::string lower;
  for (const char c : name) {
    // "api_key", "api-key", "x.auth" read as "apikey", "xauth".
    if (c == '_' || c == '-' || c == '.' || c == '[' || c == ']') continue;
    // Matching is by substring after separators are dropped: "Access-Token" reads as "accesstoken"
    // and matches "token", and "monkey" matches "key".
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const char* word : {"token", "key", "pass", "pwd", "secret", "sig", "auth", "session", "credential"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The query and fragment ("?a=1&token=x#access_token=y"): each secret value
// masked, the names and separators kept.
std::string MaskParameters(std::string_view rest) {
  std::string out;
  size_t pos = 0;
  while (pos < rest.size()) {
    const size_t end = rest.find_first_of("&;#?", pos);
    const std::string_view pair = rest.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    const size_t eq = pair.find('=');
    // Only a non-empty value is masked: "token=" and a bare "token" are copied as written.
    if (eq != std::string_view::npos && eq + 1 < pair.size() && IsSecretName(pair.substr(0, eq))) {
      out += pair.substr(0, eq + 1);
      out += kMask;
    } else {
      out += pair;
    }
    if (end == std::string_view::npos) break;
    // The separator itself is copied, so "?a=1&token=x#y" becomes "?a=1&token=***#y".
    out += rest[end];
    pos = end + 1;
  }
  return out;
}

// One URL from its "scheme://" on.
std::string MaskUrl(std::string_view url) {
  // Precondition: the url holds "://", which MaskUrlSecrets guarantees.
  const size_t hostStart = url.find("://") + 3;
  size_t authorityEnd = url.find_first_of("/?#", hostStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  std::string out(url.substr(0, hostStart));
  const size_t at = url.substr(0, authorityEnd).rfind('@');
  size_t host = hostStart;
  if (at != std::string_view::npos && at >= hostStart) {
    const std::string_view info = url.substr(hostStart, at - hostStart);
    out += kMask;
    if (info.find(':') != std::string_view::npos) {
      out += ':';
      out += kMask;
    }
    out += '@';
    host = at + 1;
  }
  const size_t query = url.find_first_of("?#", host);
  out += url.substr(host, query == std::string_view::npos ? std::string_view::npos : query - host);
  if (query != std::string_view::npos) out += MaskParameters(url.substr(query));
  return out;
}

}  // namespace

std::string MaskUrlSecrets(std::string_view text) {
  std::string out;
  size_t copied = 0;
  size_t search = 0;
  while (true) {
    const size_t mark = text.find("://", search);
    if (mark == std::string_view::npos) break;
    size_t start = mark;
    while (start > copied && IsSchemeChar(text[start - 1])) --start;
    while (start < mark && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
    if (start == mark) {
      search = mark + 3;
      continue;
    }
    size_t end = mark + 3;
    while (end < text.size() && !EndsUrl(text[end])) ++end;
    out += text.substr(copied, start - copied);
    out += MaskUrl(text.substr(start, end - start));
    copied = search = end;
  }
  // Each masked URL moves copied past 0, so 0 means no URL was found and the text comes back
  // unchanged.
  if (copied == 0) return std::string(text);
  out += text.substr(copied);
  return out;
}

std::wstring MaskUrlSecrets(std::wstring_view text) {
  // Without "://" there is no URL, so the text is returned without the conversion round trip.
  if (text.find(L"://") == std::wstring_view::npos) return std::wstring(text);
  return Utf8ToWide(MaskUrlSecrets(WideToUtf8(text)));
}
