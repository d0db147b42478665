/*
 * Builds raw tag bytes for the reader tests: ID3v2 headers, frames and text bodies, 128-byte ID3v1
 * records, and lists of NUL-terminated entries. It also starts the audio library on the no-sound
 * device once per process, and a global test environment frees it after all tests. MakeMedia has
 * ffmpeg write a one-second 440 Hz stereo tone with options the caller gives.
 */
#include "tests/player/tags_fixtures.h"

#include <gtest/gtest.h>

#include "platform/audiolib/bass.h"
#include "tests/support/test_env.h"

namespace tagtest {

std::string List(std::initializer_list<const char*> entries) {
  std::string s;
  for (const char* e : entries) {
    s += e;
    s += '\0';
  }
  s += '\0';
  return s;
}

// Seven bits go in each byte, most significant byte first, and the top bit of every byte stays
// clear; for example 200 = 1×128 + 72 gives 00 00 01 48. Bits above 28 are dropped.
std::string Syncsafe(std::uint32_t n) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
    n >>= 7;
  }
  return s;
}

// Plain big-endian size, used for 2.3 frames, where every byte may carry a high bit.
std::string Be32(std::uint32_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

std::string Frame(int major, const std::string& id, const std::string& body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  // The two zero bytes after the size are the frame flags.
  return id + (major >= 4 ? Syncsafe(size) : Be32(size)) + std::string(2, '\0') + body;
}

std::string Tag(int major, const std::string& frames, const std::string& extended, long claimed) {
  const std::string rest = extended + frames;
  // A negative claimed value means the real length of the extended header plus frames. Any other
  // value is written as given, so a test can claim more or fewer bytes than follow.
  const auto size = static_cast<std::uint32_t>(claimed >= 0 ? claimed : static_cast<long>(rest.size()));
  std::string head = "ID3";
  head += static_cast<char>(major);
  head += '\0';
  // The revision byte is zero, and flag 0x40 marks an extended header only when extended bytes are
  // given.
  head += static_cast<char>(extended.empty() ? 0 : 0x40);
  return head + Syncsafe(size) + rest;
}

std::string Text(int encoding, const std::string& bytes) { return std::string(1, static_cast<char>(encoding)) + bytes; }

std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, int track, int genre) {
  std::string r(128, '\0');
  r.replace(0, 3, "TAG");
  // The value is cut to the field width and written over the zero-filled record, so shorter values
  // stay NUL-padded.
  auto put = [&](std::size_t at, std::size_t width, const std::string& v) { r.replace(at, std::min(width, v.size()), v.substr(0, width)); };
  put(3, 30, title);
  put(33, 30, artist);
  put(63, 30, album);
  put(93, 4, year);
  // With a nonzero track, the comment gets 28 bytes, byte 125 stays zero and byte 126 holds the
  // track; with track 0, the comment takes all 30 bytes.
  put(97, track ? 28 : 30, comment);
  if (track) {
    r[125] = '\0';
    r[126] = static_cast<char>(track);
  }
  r[127] = static_cast<char>(genre);
  return r;
}

namespace {

bool g_audio_started = false;

// The library's threads must be gone before the process exits.
class AudioEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_audio_started) BASS_Free();
    g_audio_started = false;
  }
};

// Registering during static initialization makes gtest run the environment's TearDown once, after
// every test.
const auto* const g_audio_env = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

}  // namespace

void EnsureAudio() {
  // A failed init leaves the flag false, so the next call tries again.
  if (!g_audio_started) g_audio_started = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
}

bool MakeMedia(const std::string& path, const std::string& options) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                          "'sine=frequency=440:sample_rate=44100:duration=1' -ac 2 " +
                          options + " '" + path + "'";
  return testenv::Run(cmd) == 0;
}

}  // namespace tagtest
