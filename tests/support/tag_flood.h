// An MP3 whose ID3v2 tag holds a hundred thousand small frames, each of its
// own name: FFmpeg reads such a tag in quadratic time, minutes for this one
// (about 2 MB), so its open is one that takes minutes.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/test_env.h"

namespace testenv {

// Writes it to `path` from the audio of `mp3` (a short MP3 file); false when
// it could not be written.
inline bool WriteTagFloodMp3(const std::string& path, const std::string& mp3, int frames = 100000) {
  std::string body;
  body.reserve(static_cast<size_t>(frames) * 20);
  for (int i = 0; i < frames; ++i) {
    // TXXX: encoding 0, a description of its own ("d000123"), the value "v".
    char description[16];
    std::snprintf(description, sizeof description, "d%06d", i);
    const std::string payload = std::string(1, '\0') + description + std::string(1, '\0') + "v";
    const size_t n = payload.size();
    body += "TXXX";
    for (const int shift : {24, 16, 8, 0}) body += static_cast<char>((n >> shift) & 0xFF);
    body += std::string(2, '\0');  // flags
    body += payload;
  }
  const size_t size = body.size();
  std::string tag = "ID3";
  tag += '\x03';  // version 2.3: frame sizes are plain numbers
  tag += '\0';
  tag += '\0';
  for (const int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
  const std::string audio = ReadFile(mp3);
  return !audio.empty() && WriteFile(path, tag + body + audio);
}

}  // namespace testenv
