// Decoders for texts the online code takes out of JSON and XML answers, and
// the one rule for URLs taken from them. Shared by the station directories,
// the stream playlists, the podcast formats and the YouTube back-ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

// A JSON string value as wide text (its escapes were decoded by the parser);
// empty for any other kind. A control character becomes a blank: names are
// spoken and shown in one-line lists.
std::wstring JsonText(const json::Value& value);

// One pass over XML text: &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric
// references "&#N;" / "&#xH;" with at most five characters between "&#" and
// ";" and a value from 1 to 65535. A reference to a surrogate gives U+FFFD.
// Anything else (other named references, a lone "&") stays as it is.
std::wstring DecodeXmlEntities(std::wstring_view text);

// A URL taken from an answer, a playlist or a feed: blanks and line breaks
// around it trimmed; empty unless it is http:// or https://. Anything else
// (file:///etc/passwd, a pseudo-protocol) must never reach the player.
std::wstring TakeHttpUrl(std::wstring_view url);

// Optional sign and decimal digits after leading blanks and tabs, read in 64
// bits and clamped to the 32-bit range; 0 when no digit follows.
int32_t ParseClampedInt(std::wstring_view text);
