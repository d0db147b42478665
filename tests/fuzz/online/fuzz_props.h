// The properties every online reader keeps, whatever the input: no text
// holds a lone surrogate, and every URL handed on is http(s). A failed check
// aborts, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "tests/fuzz/fuzz_check.h"

inline void CheckText(const std::wstring& text) {
  for (wchar_t c : text) FUZZ_CHECK(!(c >= 0xD800 && c <= 0xDFFF) && static_cast<unsigned long>(c) <= 0x10FFFF);
}

// Empty counts as absent; anything else must be http:// or https://,
// without the blanks and line breaks it was trimmed of.
inline void CheckUrl(const std::wstring& url, bool mayBeEmpty = true) {
  CheckText(url);
  if (url.empty()) {
    FUZZ_CHECK(mayBeEmpty);
    return;
  }
  const std::string utf8 = WideToUtf8(url);
  FUZZ_CHECK(StartsWithNoCase(utf8, "http://") || StartsWithNoCase(utf8, "https://"));
  for (wchar_t end : {url.front(), url.back()}) FUZZ_CHECK(end != L' ' && end != L'\t' && end != L'\r' && end != L'\n');
}
