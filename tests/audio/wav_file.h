// A 32-bit float WAV writer for exact impulse responses and test items (the
// ffmpeg command line cannot write given sample values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace fxtest {

inline bool WriteFloatWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate) {
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t data = static_cast<uint32_t>(interleaved.size() * sizeof(float));
  std::string b = "RIFF";
  u32(b, 36 + data);
  b += "WAVEfmt ";
  u32(b, 16);
  u16(b, 3);  // IEEE float
  u16(b, static_cast<uint16_t>(channels));
  u32(b, static_cast<uint32_t>(rate));
  u32(b, static_cast<uint32_t>(rate * channels * 4));
  u16(b, static_cast<uint16_t>(channels * 4));
  u16(b, 32);
  b += "data";
  u32(b, data);
  b.append(reinterpret_cast<const char*>(interleaved.data()), data);
  return testenv::WriteFile(path, b);
}

}  // namespace fxtest
