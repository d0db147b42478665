// Secrets that URLs carry (a user and password, an access token in the
// query) kept out of everything written down or shown as a diagnostic: the
// log, error boxes, feed reports. The URL itself still opens with them.
#pragma once

#include <string>
#include <string_view>

// Every URL ("scheme://...") in the text with its user and password and the
// values of secret-looking query parameters (names holding token, key,
// pass, pwd, secret, sig, auth, session or credential, in any case) replaced
// by "***". A URL ends at a blank, a quote, "<" or ">". Other text is kept.
std::string MaskUrlSecrets(std::string_view text);
std::wstring MaskUrlSecrets(std::wstring_view text);
