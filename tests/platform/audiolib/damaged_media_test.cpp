// Damaged and joined media through the decoding layer: files whose format
// changes mid-stream play to the end at the right speed, and a corpus of
// damaged variants (cut short, bits flipped, files joined) opens or fails
// cleanly, decodes to a bounded end and seeks, without a crash (this suite
// also runs under AddressSanitizer).
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audiolib/bass.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/test_env.h"

namespace {

HSTREAM OpenDecoding(const std::string& path) {
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

std::string Tone(const std::string& dir, const std::string& name, int rate, int chans, double seconds,
                 const std::string& codec) {
  const std::string path = dir + "/" + name;
  audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(rate) +
                        ":duration=" + fmt::format("{}", seconds) + "' -ac " + std::to_string(chans) + " " + codec,
                    path);
  return path;
}

std::string Join(const std::string& dir, const std::string& name, const std::vector<std::string>& parts) {
  std::string bytes;
  for (const auto& p : parts) bytes += testenv::ReadFile(p);
  const std::string path = dir + "/" + name;
  testenv::WriteFile(path, bytes);
  return path;
}

// Joined files, as concatenated podcasts and radio rips are: the stream keeps
// the first part's layout and rate, the second part is converted to them.
struct JoinCase {
  const char* name;
  int rate1, chans1, rate2, chans2;
};

TEST(JoinedMedia, FormatChangeMidStreamPlaysToTheEndAtTheRightSpeed) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("joined");
  const JoinCase cases[] = {
      {"stereo then mono", 44100, 2, 44100, 1},
      {"mono then stereo", 44100, 1, 44100, 2},
      {"44.1 then 22.05 kHz", 44100, 2, 22050, 2},
      {"22.05 kHz mono then 44.1 kHz stereo", 22050, 1, 44100, 2},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string codec = "-c:a libmp3lame -b:a 64k -write_xing 0";
    const std::string a = Tone(dir, "a" + std::to_string(k) + ".mp3", c.rate1, c.chans1, 2.0, codec);
    const std::string b = Tone(dir, "b" + std::to_string(k) + ".mp3", c.rate2, c.chans2, 2.0, codec);
    const std::string joined = Join(dir, "j" + std::to_string(k++) + ".mp3", {a, b});
    const HSTREAM s = OpenDecoding(joined);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
    EXPECT_EQ(info.freq, static_cast<DWORD>(c.rate1));
    EXPECT_EQ(info.chans, static_cast<DWORD>(c.chans1));
    const int chans = static_cast<int>(info.chans);
    const std::vector<float> out = audiotest::DecodeAll(s, chans);
    const size_t frames = out.size() / chans;
    // Four seconds in all, at the stream's rate (MP3 padding is a few frames).
    EXPECT_NEAR(static_cast<double>(frames) / c.rate1, 4.0, 0.15);
    // The second half keeps its pitch: played at the wrong rate it would not.
    const std::vector<float> second(out.begin() + static_cast<long>(frames / 2 + frames / 10) * chans, out.end());
    EXPECT_NEAR(audiotest::DominantFrequency(second, chans, c.rate1), 440.0, 10.0);
    BASS_StreamFree(s);
  }
}

// A small deterministic generator: the corpus is the same on every run.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

// Decodes at most a bounded amount: a damaged file that made the decoder
// produce without end would show as a failure rather than a hang.
void PlayThrough(const std::string& path, double seconds_of_source) {
  const HSTREAM s = OpenDecoding(path);
  if (!s) return;  // refusing a damaged file is fine
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  ASSERT_GT(info.chans, 0u);
  ASSERT_LE(info.chans, 32u);
  const QWORD len = BASS_ChannelGetLength(s, BASS_POS_BYTE);
  std::vector<float> buf(4096 * info.chans);
  // A bit flip may make a frame claim another rate; allow generous room.
  const double limit_frames = (seconds_of_source * 8 + 2) * info.freq;
  double frames = 0;
  bool half_seeked = false;
  while (frames < limit_frames) {
    const DWORD got = BASS_ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
    if (got == static_cast<DWORD>(-1) || got == 0) break;
    frames += got / 4.0 / info.chans;
    if (!half_seeked && len != static_cast<QWORD>(-1) && len > 0) {
      half_seeked = true;
      BASS_ChannelSetPosition(s, len / 2 / (4 * info.chans) * (4 * info.chans), BASS_POS_BYTE);
    }
  }
  EXPECT_LT(frames, limit_frames) << "no end decoding " << path;
  BASS_StreamFree(s);
}

TEST(DamagedMedia, CorpusOfDamagedVariantsNeverCrashes) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("corpus");
  const double seconds = 0.6;
  struct Base {
    const char* name;
    const char* codec;
    int chans;
  };
  const Base bases[] = {
      {"b.mp3", "-c:a libmp3lame -b:a 64k", 2},     {"m.mp3", "-c:a libmp3lame -b:a 32k", 1},
      {"b.ogg", "-c:a libvorbis -q:a 2", 2},        {"b.opus", "-c:a libopus -b:a 48k", 2},
      {"b.flac", "-c:a flac", 2},                    {"b.wav", "-c:a pcm_s16le", 1},
      {"b.m4a", "-c:a aac -b:a 64k", 2},             {"b.wv", "-c:a wavpack", 2},
      {"b.aac", "-c:a aac -b:a 64k -f adts", 1},     {"b.aiff", "-c:a pcm_s16be", 2},
  };
  std::vector<std::string> originals;
  for (const auto& b : bases) originals.push_back(Tone(dir, b.name, 44100, b.chans, seconds, b.codec));

  Lcg rng{20240601};
  std::vector<std::string> corpus;
  int n = 0;
  auto add = [&](const std::string& like, const std::string& bytes) {
    const std::string ext = like.substr(like.rfind('.'));
    const std::string path = dir + "/v" + std::to_string(n++) + ext;
    testenv::WriteFile(path, bytes);
    corpus.push_back(path);
  };
  for (const auto& orig : originals) {
    const std::string bytes = testenv::ReadFile(orig);
    ASSERT_GT(bytes.size(), 64u) << orig;
    // Cut short: inside the header, at its edge, and through the audio.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{12}, size_t{44}, size_t{100}, size_t{400}, bytes.size() / 3,
                       bytes.size() / 2, bytes.size() - 7})
      if (cut < bytes.size()) add(orig, bytes.substr(0, cut));
    // Bits flipped: single bits in the head (where lengths and counts live)
    // and bursts anywhere.
    for (int i = 0; i < 10; ++i) {
      std::string v = bytes;
      v[rng.Next() % std::min<size_t>(v.size(), 256)] ^= static_cast<char>(1u << (rng.Next() % 8));
      add(orig, v);
    }
    for (int i = 0; i < 10; ++i) {
      std::string v = bytes;
      const int flips = 1 + static_cast<int>(rng.Next() % 32);
      for (int f = 0; f < flips; ++f) v[rng.Next() % v.size()] ^= static_cast<char>(rng.Next() & 0xFF);
      add(orig, v);
    }
    // A run of 0xFF (a false sync word) and one of zeros through the middle.
    std::string ff = bytes;
    ff.replace(bytes.size() / 2, std::min<size_t>(64, bytes.size() / 4), std::min<size_t>(64, bytes.size() / 4), '\xFF');
    add(orig, ff);
    std::string zeros = bytes;
    zeros.replace(bytes.size() / 3, bytes.size() / 3, bytes.size() / 3, '\0');
    add(orig, zeros);
  }
  // Joined: each file followed by the next, and one followed by its own head.
  for (size_t i = 0; i < originals.size(); ++i) {
    const std::string a = testenv::ReadFile(originals[i]);
    const std::string b = testenv::ReadFile(originals[(i + 1) % originals.size()]);
    add(originals[i], a + b);
    add(originals[i], a + a.substr(0, a.size() / 2));
    add(originals[i], a.substr(0, a.size() / 2) + b);
  }
  EXPECT_GT(corpus.size(), 250u);
  for (const auto& path : corpus) {
    SCOPED_TRACE(path);
    PlayThrough(path, seconds * 2);
  }
}


void PutLe32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A Vorbis comment block (no framing byte) of n chapters, each with a start and a name.
std::string ChapterComments(int n) {
  std::string block;
  PutLe32(block, 1);
  block += "x";
  PutLe32(block, static_cast<uint32_t>(2 * n));
  char text[64];
  for (int i = 1; i <= n; ++i) {
    const int len = std::snprintf(text, sizeof text, "CHAPTER%03d=%02d:%02d:%02d.000", i, i / 3600, i / 60 % 60, i % 60);
    PutLe32(block, static_cast<uint32_t>(len));
    block.append(text, static_cast<size_t>(len));
    const int name = std::snprintf(text, sizeof text, "CHAPTER%03dNAME=Part %d", i, i);
    PutLe32(block, static_cast<uint32_t>(name));
    block.append(text, static_cast<size_t>(name));
  }
  return block;
}

// The FLAC file with its comment block replaced by `comments`.
std::string FlacWithComments(const std::string& flac, const std::string& comments) {
  std::string out = "fLaC";
  std::vector<std::pair<int, std::string>> blocks;
  size_t at = 4;
  while (at + 4 <= flac.size()) {
    const auto h = static_cast<unsigned char>(flac[at]);
    const size_t len = static_cast<size_t>(static_cast<unsigned char>(flac[at + 1])) << 16 |
                       static_cast<size_t>(static_cast<unsigned char>(flac[at + 2])) << 8 |
                       static_cast<unsigned char>(flac[at + 3]);
    if ((h & 0x7F) != 4) blocks.emplace_back(h & 0x7F, flac.substr(at + 4, len));
    at += 4 + len;
    if (h & 0x80) break;
  }
  blocks.emplace_back(4, comments);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t len = blocks[i].second.size();
    out += static_cast<char>(blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0));
    out += static_cast<char>((len >> 16) & 0xFF);
    out += static_cast<char>((len >> 8) & 0xFF);
    out += static_cast<char>(len & 0xFF);
    out += blocks[i].second;
  }
  return out + flac.substr(at);
}

// 60 000 chapters in the comments (FFmpeg would take most of a minute to
// build its own chapters from them): the file opens and plays, and the
// comments still reach the tag reader, which the chapter list is read from.
TEST(DamagedMedia, ThousandsOfChapterCommentsOpenAtOnceAndKeepTheirTags) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("chapters");
  const std::string plain = Tone(dir, "plain.flac", 44100, 2, 1.0, "-c:a flac");
  const std::string path = dir + "/flood.flac";
  ASSERT_TRUE(testenv::WriteFile(path, FlacWithComments(testenv::ReadFile(plain), ChapterComments(60000))));
  const HSTREAM s = OpenDecoding(path);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  EXPECT_NEAR(audiotest::DecodeAll(s, 2).size() / 2 / 44100.0, 1.0, 0.01);
  const char* tags = BASS_ChannelGetTags(s, BASS_TAG_OGG);
  ASSERT_NE(tags, nullptr);
  size_t n = 0;
  for (const char* t = tags; *t; t += std::strlen(t) + 1) ++n;
  EXPECT_EQ(n, 120000u);
  BASS_StreamFree(s);
}

// The same flood in Ogg files, whose comment packet spans hundreds of pages:
// FFmpeg sees the keys renamed, the tag reader the file as it is.
template <typename OggFile>
bool AddChapterComments(const std::string& path, int n) {
  OggFile file(path.c_str());
  if (!file.isValid() || !file.tag()) return false;
  char key[32], value[32];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(key, sizeof key, "CHAPTER%03d", i);
    std::snprintf(value, sizeof value, "%02d:%02d:%02d.000", i / 3600, i / 60 % 60, i % 60);
    file.tag()->addField(key, value, false);
    std::snprintf(key, sizeof key, "CHAPTER%03dNAME", i);
    std::snprintf(value, sizeof value, "Part %d", i);
    file.tag()->addField(key, value, false);
  }
  return file.save();
}

uint32_t Le32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
  return v;
}

// An Ogg Vorbis file rebuilt around another comment packet: the first
// header page as it was, the comment and setup packets paged anew, the audio
// pages renumbered after them.
uint32_t OggChecksum(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char c : page) {
    crc ^= static_cast<uint32_t>(c) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

std::string OggPage(const std::string& first_header, uint8_t flags, uint64_t granule, uint32_t sequence,
                    const std::vector<uint8_t>& lacing, const std::string& body) {
  std::string page = first_header.substr(0, 27);  // capture pattern, version, serial
  page[5] = static_cast<char>(flags);
  for (int k = 0; k < 8; ++k) page[6 + k] = static_cast<char>((granule >> (8 * k)) & 0xFF);
  for (int k = 0; k < 4; ++k) page[18 + k] = static_cast<char>((sequence >> (8 * k)) & 0xFF);
  std::memset(page.data() + 22, 0, 4);
  page[26] = static_cast<char>(lacing.size());
  page.append(lacing.begin(), lacing.end());
  page += body;
  const uint32_t crc = OggChecksum(page);
  for (int k = 0; k < 4; ++k) page[22 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
  return page;
}

std::string VorbisWithCommentPacket(const std::string& ogg, const std::string& comment) {
  struct Page {
    size_t at, segs, body;
  };
  std::vector<Page> pages;
  for (size_t at = 0; at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0;) {
    const size_t segs = static_cast<unsigned char>(ogg[at + 26]);
    size_t body = 0;
    for (size_t k = 0; k < segs; ++k) body += static_cast<unsigned char>(ogg[at + 27 + k]);
    pages.push_back({at, segs, body});
    at += 27 + segs + body;
  }
  // The setup packet: whatever of the header pages follows the old comment packet.
  std::string headers;
  size_t audio_from = 1;
  int ends = 0;
  for (; audio_from < pages.size() && ends < 2; ++audio_from) {
    const Page& p = pages[audio_from];
    headers += ogg.substr(p.at + 27 + p.segs, p.body);
    for (size_t k = 0; k < p.segs; ++k) ends += static_cast<unsigned char>(ogg[p.at + 27 + k]) < 255;
  }
  const size_t old_comment = Le32At(headers, 7) + 11;
  const size_t old_count = Le32At(headers, old_comment);
  size_t at = old_comment + 4;
  for (size_t i = 0; i < old_count; ++i) at += 4 + Le32At(headers, at);
  const std::string setup = headers.substr(at + 1);  // after the framing byte
  std::string out = ogg.substr(0, 27 + pages[0].segs + pages[0].body);
  // Both packets as one run of segments, cut into pages of 255 segments.
  std::vector<std::pair<uint8_t, std::string>> segments;
  for (const std::string* packet : {&comment, &setup}) {
    size_t from = 0;
    while (true) {
      const size_t n = std::min<size_t>(packet->size() - from, 255);
      segments.emplace_back(static_cast<uint8_t>(n), packet->substr(from, n));
      from += n;
      if (n < 255) break;
    }
  }
  uint32_t sequence = 1;
  bool continued = false;
  for (size_t i = 0; i < segments.size(); i += 255) {
    std::vector<uint8_t> lacing;
    std::string body;
    bool ends = false;
    for (size_t k = i; k < std::min(segments.size(), i + 255); ++k) {
      lacing.push_back(segments[k].first);
      body += segments[k].second;
      ends = ends || segments[k].first < 255;
    }
    out += OggPage(ogg, continued ? 1 : 0, ends ? 0 : ~uint64_t{0}, sequence++, lacing, body);
    continued = lacing.back() == 255;
  }
  for (size_t i = audio_from; i < pages.size(); ++i) {
    std::string page = ogg.substr(pages[i].at, 27 + pages[i].segs + pages[i].body);
    for (int k = 0; k < 4; ++k) page[18 + k] = static_cast<char>((sequence >> (8 * k)) & 0xFF);
    ++sequence;
    std::memset(page.data() + 22, 0, 4);
    const uint32_t crc = OggChecksum(page);
    for (int k = 0; k < 4; ++k) page[22 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
    out += page;
  }
  return out;
}

// Opens at once (the chapters do not reach FFmpeg), plays its second, and
// keeps every comment for the tag reader.
void CheckFloodOpensWithAllTags(const std::string& path, int rate) {
  const HSTREAM s = OpenDecoding(path);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  EXPECT_NEAR(audiotest::DecodeAll(s, 2).size() / 2.0 / rate, 1.0, 0.05);
  const char* tags = BASS_ChannelGetTags(s, BASS_TAG_OGG);
  ASSERT_NE(tags, nullptr);
  size_t chapters = 0;
  for (const char* t = tags; *t; t += std::strlen(t) + 1) chapters += std::strncmp(t, "CHAPTER", 7) == 0;
  EXPECT_EQ(chapters, 120000u);
  BASS_StreamFree(s);
}

TEST(DamagedMedia, OggFilesFloodedWithChapterCommentsOpenAtOnceAndKeepTheirTags) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("ogg-chapters");
  struct Case {
    const char* name;
    const char* codec;
    bool (*flood)(const std::string&, int);
    int rate;
  };
  const Case cases[] = {
      {"flood.ogg", "-c:a libvorbis -q:a 2", &AddChapterComments<TagLib::Ogg::Vorbis::File>, 44100},
      {"flood.opus", "-c:a libopus -b:a 48k", &AddChapterComments<TagLib::Ogg::Opus::File>, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Tone(dir, c.name, c.rate, 2, 1.0, c.codec);
    ASSERT_TRUE(c.flood(path, 60000));
    CheckFloodOpensWithAllTags(path, c.rate);
  }
  // A vendor string of 70 000 bytes puts the count of comments two pages in.
  const std::string plain = Tone(dir, "plain.ogg", 44100, 2, 1.0, "-c:a libvorbis -q:a 2");
  std::string packet = "\x03vorbis";
  PutLe32(packet, 70000);
  packet += std::string(70000, 'v');
  packet += ChapterComments(60000).substr(5);  // its own vendor "x" dropped
  packet += '\x01';
  const std::string vendor = dir + "/vendor.ogg";
  ASSERT_TRUE(testenv::WriteFile(vendor, VorbisWithCommentPacket(testenv::ReadFile(plain), packet)));
  CheckFloodOpensWithAllTags(vendor, 44100);
}

}  // namespace
