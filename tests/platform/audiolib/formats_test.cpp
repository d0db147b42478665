// Every local format that can be made here: opens as a decoding stream,
// reports its length within one decoded frame of the truth, decodes to the
// end, and carries its tags.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/audiolib/bass.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// One row per ffmpeg-made format. The tag_kind field picks which tag list must hold TITLE=Tone,
// and origres is compared against the low 16 bits reported by the stream.
struct FormatCase {
  const char* name;
  const char* file;
  const char* codec_args;  // ffmpeg output options
  DWORD rate;
  // The frame field is the length tolerance. Lossless PCM allows 1, and WavPack's 22050 allows
  // half a second of source.
  long frame;              // one decoded frame of the codec, in frames
  DWORD tag_kind;          // where TITLE is found; 0xFFFF = none expected
  DWORD origres;           // expected original resolution
};

constexpr DWORD kNoTags = 0xFFFF;

// Every row encodes the same 2-second, 440 Hz stereo tone made at 44100 Hz. Opus reports 48000 and
// is checked against 96000 frames.
const FormatCase kCases[] = {
    {"mp3", "t.mp3", "-c:a libmp3lame -b:a 128k -write_id3v1 1", 44100, 1152, BASS_TAG_ID3V2, 0},
    {"mp2", "t.mp2", "-c:a mp2 -b:a 192k", 44100, 1152, kNoTags, 0},
    {"wav", "t.wav", "-c:a pcm_s16le", 44100, 1, BASS_TAG_RIFF_INFO, 16},
    {"ogg", "t.ogg", "-c:a libvorbis -q:a 3", 44100, 2048, BASS_TAG_OGG, 0},
    {"oga", "t.oga", "-c:a flac -f ogg", 44100, 4608, BASS_TAG_OGG, 16},
    {"flac", "t.flac", "-c:a flac", 44100, 4608, BASS_TAG_OGG, 16},
    {"aac", "t.aac", "-c:a aac -b:a 128k -f adts", 44100, 1024, kNoTags, 0},
    {"m4a", "t.m4a", "-c:a aac -b:a 128k", 44100, 1024, BASS_TAG_MP4, 0},
    {"mp4", "t.mp4", "-c:a aac -b:a 128k -f mp4", 44100, 1024, BASS_TAG_MP4, 0},
    {"wma", "t.wma", "-c:a wmav2 -b:a 128k", 44100, 2048, BASS_TAG_WMA, 0},
    {"opus", "t.opus", "-c:a libopus -b:a 96k", 48000, 960, BASS_TAG_OGG, 0},
    {"aiff", "t.aiff", "-c:a pcm_s16be -write_id3v2 1", 44100, 1, BASS_TAG_ID3V2, 16},
    {"wv", "t.wv", "-c:a wavpack", 44100, 22050, BASS_TAG_APE, 16},
    {"alac", "t.alac", "-c:a alac -f ipod", 44100, 4096, BASS_TAG_MP4, 16},
};

// dir_ holds every case's output file. It is made once per suite and never freed.
class Formats : public ::testing::TestWithParam<FormatCase> {
 protected:
  static void SetUpTestSuite() {
    audiotest::EnsureInit();
    dir_ = new std::string(testenv::MakeTempDir("formats"));
  }
  static std::string* dir_;
};
std::string* Formats::dir_ = nullptr;

TEST_P(Formats, OpensReportsLengthDecodesAndHasTags) {
  const FormatCase& c = GetParam();
  const std::string path = *dir_ + "/" + c.file;
  // The title "Tone" written here is what the tag checks below look for.
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=2' -ac 2 "
                                "-metadata title=Tone -metadata artist=Maker " +
                                    std::string(c.codec_args),
                                path));
  const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u) << "error " << BASS_ErrorGetCode();
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  EXPECT_EQ(info.freq, c.rate);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
  EXPECT_EQ(info.origres & 0xFFFF, c.origres);

  // ADTS signals no encoder delay, so its priming frame is part of what decodes.
  const long slack = std::string(c.name) == "aac" ? 2 * c.frame : c.frame;
  const long truth = static_cast<long>(2 * c.rate);
  QWORD len = BASS_ChannelGetLength(s, BASS_POS_BYTE);
  ASSERT_NE(len, static_cast<QWORD>(-1));
  // ADTS headers give no length: estimated from the bitrate at once, counted
  // from the packets on a thread of the stream's own.
  if (std::string(c.name) == "aac") {
    // The length is polled until the background count lands within slack of 2 s. The last value
    // read is then checked again below.
    EXPECT_TRUE(testenv::WaitUntil([&] {
      len = BASS_ChannelGetLength(s, BASS_POS_BYTE);
      return std::labs(static_cast<long>(len / (info.chans * 4)) - static_cast<long>(2 * c.rate)) <= slack;
    }));
  }
  // Every frame is chans × 4 float bytes, 8 bytes in stereo.
  const long frames = static_cast<long>(len / (info.chans * 4));
  EXPECT_LE(std::labs(frames - truth), slack) << "reported " << frames;
  // slack / rate turns the frame tolerance into seconds, for example 1/44100 s for WAV. The 1e-9
  // absorbs rounding when the tolerance is a single frame.
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, len), 2.0, static_cast<double>(slack) / c.rate + 1e-9);

  const std::vector<float> pcm = audiotest::DecodeAll(s, 2);
  const long decoded = static_cast<long>(pcm.size() / 2);
  EXPECT_LE(std::labs(decoded - truth), slack) << "decoded " << decoded;
  // Decoding to the end may differ from the reported length by at most one codec frame,
  // independently of how close either is to the truth.
  EXPECT_LE(std::labs(decoded - frames), c.frame) << "decoded " << decoded << ", reported " << frames;
  EXPECT_NEAR(audiotest::DominantFrequency(pcm, 2, static_cast<int>(c.rate)), 440.0, 5.0);
  // pcm's storage serves as the scratch buffer; it holds far more than the 4096 bytes asked for.
  // Reading past the end must return −1 with BASS_ERROR_ENDED.
  EXPECT_EQ(BASS_ChannelGetData(s, const_cast<float*>(pcm.data()), 4096 | BASS_DATA_FLOAT), static_cast<DWORD>(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);

  if (c.tag_kind == BASS_TAG_ID3V2) {
    const char* id3 = BASS_ChannelGetTags(s, BASS_TAG_ID3V2);
    ASSERT_NE(id3, nullptr);
    EXPECT_EQ(std::string(id3, 3), "ID3");
    // The ID3v2 size is 28 bits spread over bytes 6 to 9, with 7 bits each, and it excludes the
    // 10-byte header. For example, 00 00 02 01 gives 2<<7 | 1 = 257, plus 10 = 267.
    const size_t size = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
    EXPECT_NE(std::string(id3, size).find("TIT2"), std::string::npos);
  } else if (c.tag_kind != kNoTags) {
    const char* list = BASS_ChannelGetTags(s, c.tag_kind);
    ASSERT_NE(list, nullptr) << "no tag list " << c.tag_kind;
    bool title = false;
    // The list is NUL-terminated strings ending at an empty one. strncasecmp accepts TITLE in any
    // letter case.
    for (const char* p = list; *p; p += std::strlen(p) + 1)
      if (strncasecmp(p, "TITLE=Tone", 10) == 0) title = true;
    EXPECT_TRUE(title);
  }
  if (std::string(c.name) == "mp3") {
    const char* v1 = BASS_ChannelGetTags(s, BASS_TAG_ID3);
    ASSERT_NE(v1, nullptr);
    // The ID3v1 record starts with "TAG", and the title field follows directly at offset 3.
    EXPECT_EQ(std::string(v1, 3), "TAG");
    EXPECT_EQ(std::string(v1 + 3, 4), "Tone");
  }
  EXPECT_TRUE(BASS_StreamFree(s));
}

INSTANTIATE_TEST_SUITE_P(Local, Formats, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// ---- hand-written formats that ffmpeg cannot make ----

void Le(std::string& s, uint64_t v, int n) {
  // Appends the low n bytes of v, least significant first. Be does the same with the most
  // significant byte first.
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Be(std::string& s, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One second of a 1 kHz tone as DSD64, by a first-order sigma-delta modulator.
std::vector<unsigned char> DsdBits(bool lsb_first) {
  // DSD64 runs at 64 × 44100 samples per second, with one bit per sample, so one second packs into
  // rate / 8 = 352800 bytes.
  const int rate = 2822400;
  std::vector<unsigned char> bytes(rate / 8);
  double integ = 0;
  for (int i = 0; i < rate; ++i) {
    const double x = 0.5 * std::sin(2 * M_PI * 1000.0 * i / rate);
    // The output bit is the sign of the integrator, and the integrator accumulates the input minus
    // ±1. This keeps the density of ones following the 1 kHz sine.
    const int bit = integ >= 0 ? 1 : 0;
    integ += x - (bit ? 1.0 : -1.0);
    // DSF stores bits LSB-first and DFF stores them MSB-first, so the same bit i lands at a
    // mirrored position in its byte.
    if (bit) bytes[i / 8] |= static_cast<unsigned char>(lsb_first ? (1 << (i % 8)) : (0x80 >> (i % 8)));
  }
  return bytes;
}

std::string MakeDsf() {
  const auto bits = DsdBits(true);
  const size_t per_ch = bits.size();
  const size_t block = 4096;
  // Rounded up: 352800 / 4096 is about 86.1, so 87 blocks are written and the last one is padded.
  const size_t blocks = (per_ch + block - 1) / block;
  std::string data;
  // Block-interleaved: each 4096-byte block is written once per channel before the next block, and
  // both channels carry the same bits.
  for (size_t b = 0; b < blocks; ++b)
    for (int ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < block; ++i) {
        const size_t at = b * block + i;
        data += static_cast<char>(at < per_ch ? bits[at] : 0x69);
      }
  std::string f = "DSD ";
  Le(f, 28, 8);
  // The file size counts the 28-byte DSD chunk, the 52-byte fmt chunk, the 12-byte data header and
  // the data.
  Le(f, 28 + 52 + 12 + data.size(), 8);
  Le(f, 0, 8);
  f += "fmt ";
  Le(f, 52, 8);
  Le(f, 1, 4);        // version
  Le(f, 0, 4);        // DSD raw
  Le(f, 2, 4);        // stereo
  Le(f, 2, 4);        // channels
  Le(f, 2822400, 4);  // rate
  Le(f, 1, 4);        // bits: LSB first
  // The sample count per channel is the number of bits, 8 per byte.
  Le(f, per_ch * 8, 8);
  Le(f, block, 4);
  Le(f, 0, 4);
  f += "data";
  // The data chunk's size includes its own 12-byte header.
  Le(f, 12 + data.size(), 8);
  return f + data;
}

std::string MakeDff() {
  const auto bits = DsdBits(false);
  std::string snd;
  snd += "FS  ";
  Be(snd, 4, 8);
  Be(snd, 2822400, 4);
  snd += "CHNL";
  // Two bytes of channel count plus two 4-character channel IDs.
  Be(snd, 2 + 8, 8);
  Be(snd, 2, 2);
  snd += "SLFTSRGT";
  snd += "CMPR";
  const std::string name = "not compressed";
  std::string cmpr = "DSD ";
  cmpr += static_cast<char>(name.size());
  cmpr += name;
  // The chunk is padded to an even length. The size written next covers the padding.
  if (cmpr.size() % 2) cmpr += '\0';
  Be(snd, cmpr.size(), 8);
  snd += cmpr;
  std::string prop = "SND " + snd;
  std::string data;
  // Byte-interleaved stereo: each byte of bits is written once per channel.
  for (unsigned char b : bits) {
    data += static_cast<char>(b);
    data += static_cast<char>(b);
  }
  std::string body = "DSD ";
  body += "FVER";
  Be(body, 4, 8);
  Be(body, 0x01050000, 4);
  body += "PROP";
  Be(body, prop.size(), 8);
  body += prop;
  body += "DSD ";
  Be(body, data.size(), 8);
  body += data;
  std::string f = "FRM8";
  Be(f, body.size(), 8);
  return f + body;
}

// A four-channel ProTracker module: one pattern, one square-wave note.
std::string MakeMod() {
  // Layout: a 20-byte title, 31 sample records of 30 bytes, the song length, a byte of 127, a
  // 128-entry order table, the "M.K." mark, the patterns, then the sample data.
  std::string f(20, '\0');
  std::memcpy(f.data(), "tone", 4);
  for (int s = 0; s < 31; ++s) {
    std::string rec(30, '\0');
    if (s == 0) {
      std::memcpy(rec.data(), "square", 6);
      // The sample length is stored big-endian in 2-byte words, so 8000 bytes become 4000.
      rec[22] = static_cast<char>((8000 / 2) >> 8);
      rec[23] = static_cast<char>((8000 / 2) & 0xFF);
      rec[25] = 64;  // volume
      rec[29] = 1;   // repeat length 1 word: no loop
    }
    f += rec;
  }
  f += static_cast<char>(1);    // song length
  f += static_cast<char>(127);
  f += std::string(128, '\0');  // pattern 0 only
  f += "M.K.";
  // One pattern is 64 rows × 4 channels × 4 bytes = 1024 bytes. Only row 0 of channel 0 holds a
  // note.
  std::string pattern(1024, '\0');
  const int period = 428;
  // The note cell splits sample number 1: its high nibble sits above the top 4 bits of period 428
  // in byte 0, and its low nibble is the top of byte 2.
  pattern[0] = static_cast<char>(((1 & 0xF0)) | (period >> 8));
  pattern[1] = static_cast<char>(period & 0xFF);
  pattern[2] = static_cast<char>((1 & 0x0F) << 4);
  f += pattern;
  // 8000 signed bytes that flip between +100 and −100 every 20 bytes, giving a square wave.
  for (int i = 0; i < 8000; ++i) f += static_cast<char>((i / 20) % 2 ? 100 : -100);
  return f;
}

struct HandCase {
  const char* name;
  std::string (*make)();
  DWORD ctype;
};

class HandWritten : public ::testing::TestWithParam<HandCase> {};

// No length is checked against an expected truth here, except the DSD duration. Length and
// decoding only have to agree with each other.
TEST_P(HandWritten, OpensAndDecodes) {
  audiotest::EnsureInit();
  const HandCase& c = GetParam();
  const std::string path = testenv::MakeTempDir("hand") + "/t." + c.name;
  ASSERT_TRUE(testenv::WriteFile(path, c.make()));
  const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u) << "error " << BASS_ErrorGetCode();
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  EXPECT_EQ(info.ctype, c.ctype);
  EXPECT_LE(info.freq, 96000u);  // DSD comes resampled down
  const QWORD len = BASS_ChannelGetLength(s, BASS_POS_BYTE);
  ASSERT_NE(len, static_cast<QWORD>(-1));
  const std::vector<float> pcm = audiotest::DecodeAll(s, static_cast<int>(info.chans));
  // pcm.size() / chans gives frames, and dividing by freq gives seconds.
  const double decoded = static_cast<double>(pcm.size() / info.chans) / info.freq;
  // A module renders a short tail after its last row.
  EXPECT_NEAR(decoded, BASS_ChannelBytes2Seconds(s, len), c.ctype == BASS_CTYPE_MUSIC_MOD ? 0.15 : 0.01);
  if (c.ctype == BASS_CTYPE_STREAM_DSD) {
    // The one second of DSD bits must come out as about one second of PCM, and the 1 kHz tone must
    // survive the downsampling.
    EXPECT_NEAR(decoded, 1.0, 0.05);
    EXPECT_NEAR(audiotest::DominantFrequency(pcm, static_cast<int>(info.chans), static_cast<int>(info.freq)), 1000.0,
                20.0);
  }
  BASS_StreamFree(s);
}

INSTANTIATE_TEST_SUITE_P(Local, HandWritten,
                         ::testing::Values(HandCase{"dsf", MakeDsf, BASS_CTYPE_STREAM_DSD},
                                           HandCase{"dff", MakeDff, BASS_CTYPE_STREAM_DSD},
                                           HandCase{"mod", MakeMod, BASS_CTYPE_MUSIC_MOD}),
                         [](const ::testing::TestParamInfo<HandCase>& i) { return std::string(i.param.name); });

TEST(FormatErrors, MissingUnknownAndUnsafeNames) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("errors");
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, (dir + "/missing.mp3").c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  ASSERT_TRUE(testenv::WriteFile(dir + "/junk.mp3", std::string(5000, 'x')));
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, (dir + "/junk.mp3").c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
  // A playlist line naming another protocol is a file name, never a protocol.
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, "concat:/etc/passwd|/etc/passwd", 0, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  // A playlist file (a demuxer outside the audio list) is refused.
  ASSERT_TRUE(testenv::WriteFile(dir + "/list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\nfile:///etc/passwd\n"));
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, (dir + "/list.m3u8").c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST(FormatSeek, SeekLandsOnTheRequestedFrame) {
  audiotest::EnsureInit();
  // A ramp: each frame's value tells where it is.
  const std::string dir = testenv::MakeTempDir("seek");
  const std::string path = dir + "/ramp.wav";
  // Frame n has the value n / 441000. For example, 3 s is frame 132300, with the value 0.3.
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'aevalsrc=n/441000:s=44100:d=5' -c:a pcm_f32le", path));
  const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  // pcm_f32le must be reported as 32-bit float at its original resolution.
  EXPECT_EQ(info.origres, 32u | BASS_ORIGRES_FLOAT);
  const QWORD at = BASS_ChannelSeconds2Bytes(s, 3.0);
  ASSERT_TRUE(BASS_ChannelSetPosition(s, at, BASS_POS_BYTE));
  // Uncompressed PCM seeks exactly, so the position reads back as the requested byte.
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), at);
  float v[4];
  ASSERT_EQ(BASS_ChannelGetData(s, v, sizeof v | BASS_DATA_FLOAT), sizeof v);
  EXPECT_NEAR(v[0], 3 * 44100 / 441000.0, 1e-5);
  // 60 s lies beyond the 5-second file. The seek fails with BASS_ERROR_POSITION.
  EXPECT_FALSE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 60.0), BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  BASS_StreamFree(s);
}

TEST(FormatSeek, RepeatedSeeksInACompressedFileKeepDecoding) {
  // Each seek rebuilds the resampler; that once freed an uninitialised layout.
  audiotest::EnsureInit();
  const std::string path = testenv::MakeTempDir("seek") + "/tone.mp3";
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=440:duration=70' -ac 2 -c:a libmp3lame -b:a 64k", path));
  const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  float v[1024];
  // Seeks go forward, back and near the end of the 70-second file, and each one must still yield
  // data.
  for (double at : {60.0, 5.0, 33.0, 69.0, 0.0}) {
    ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, at), BASS_POS_BYTE)) << at;
    EXPECT_GT(BASS_ChannelGetData(s, v, sizeof v | BASS_DATA_FLOAT), 0) << at;
  }
  BASS_StreamFree(s);
}

TEST(FormatTags, VorbisCommentsKeepEveryFieldIncludingChapters) {
  audiotest::EnsureInit();
  const std::string path = testenv::MakeTempDir("chap") + "/book.ogg";
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=d=1' -c:a libvorbis -metadata CHAPTER001=00:00:00.000 "
                                "-metadata CHAPTER001NAME=Intro -metadata CHAPTER002=00:00:00.500 "
                                "-metadata CHAPTER002NAME=Second -metadata MOOD=calm",
                                path));
  const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  const char* list = BASS_ChannelGetTags(s, BASS_TAG_OGG);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> entries;
  for (const char* p = list; *p; p += std::strlen(p) + 1) entries.emplace_back(p);
  auto has = [&](const std::string& e) { return std::find(entries.begin(), entries.end(), e) != entries.end(); };
  EXPECT_TRUE(has("CHAPTER001=00:00:00.000"));
  EXPECT_TRUE(has("CHAPTER001NAME=Intro"));
  EXPECT_TRUE(has("CHAPTER002NAME=Second"));
  EXPECT_TRUE(has("MOOD=calm"));
  // A Vorbis file's tags come only through BASS_TAG_OGG, and there is no ID3v2 list for it.
  EXPECT_EQ(BASS_ChannelGetTags(s, BASS_TAG_ID3V2), nullptr);
  BASS_StreamFree(s);
}

}  // namespace
