// Byte builders for ID3v2 tags and the audio library started for tests that
// open generated media.
#pragma once

#include <initializer_list>

#include <cstdint>
#include <string>

namespace tagtest {

// A key=value or header list as the audio layer gives it: each entry
// NUL-terminated, then an empty one.
std::string List(std::initializer_list<const char*> entries);

std::string Syncsafe(std::uint32_t n);
std::string Be32(std::uint32_t n);
// A frame with a 2.3 header (plain size) below major 4, else 2.4 (syncsafe).
std::string Frame(int major, const std::string& id, const std::string& body);
// A whole tag: header, optional extended header bytes (flag 0x40), frames.
// claimed: the size written in the header (default: what follows it).
std::string Tag(int major, const std::string& frames, const std::string& extended = "", long claimed = -1);
// A text frame body: encoding byte and text bytes.
std::string Text(int encoding, const std::string& bytes);
// A 128-byte ID3v1 record.
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, int track, int genre);

// The audio library on the no-sound device, once per process.
void EnsureAudio();
// ffmpeg writes `path` from a one-second tone with these output options.
bool MakeMedia(const std::string& path, const std::string& options);

}  // namespace tagtest
