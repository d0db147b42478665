// Encoders write files that ffmpeg reads back with the right length, never
// overwrite an existing file, and take each block at their place in the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/audiolib/bass.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// The slack field is how many frames the length that ffmpeg reads back may stray from 88200 frames
// (2 s at 44100 Hz). The WAV and FLAC cases allow none, MP3 allows 1152 and Vorbis allows 64.
struct EncodeCase {
  const char* name;
  const char* ext;
  int format;  // 0 WAV, 1 MP3, 2 OGG, 3 FLAC
  DWORD flags;
  long slack;  // frames
};

// Maps the case's format number to one encoder call, and any number above 2 starts FLAC, with
// nullptr encoder options. The options text and flags are passed through as given, so a case
// without BASS_ENCODE_AUTOFREE leaves the encoder to be freed by an explicit stop or with its
// channel.
HENCODE Start(int format, HSTREAM s, const std::string& path, DWORD flags) {
  switch (format) {
    case 0: return BASS_Encode_StartPCMFile(s, flags, path.c_str());
    case 1: return BASS_Encode_MP3_StartFile(s, "--preset cbr 192", flags, path.c_str());
    case 2: return BASS_Encode_OGG_StartFile(s, "--bitrate 128", flags, path.c_str());
    default: return BASS_Encode_FLAC_StartFile(s, nullptr, flags, path.c_str());
  }
}

// tone_ is made once for the whole suite and shared read-only by every parameter. Each case opens
// its own decoding stream on it.
class Encode : public ::testing::TestWithParam<EncodeCase> {
 protected:
  static void SetUpTestSuite() {
    audiotest::EnsureInit();
    tone_ = new std::string(audiotest::MakeToneWav(2, 440, "src.wav"));
  }
  static std::string* tone_;
};
std::string* Encode::tone_ = nullptr;

TEST_P(Encode, WritesAFileOfTheRightLengthAndNeverOverwrites) {
  const EncodeCase& c = GetParam();
  const std::string dir = testenv::MakeTempDir(c.name);
  const std::string path = dir + "/rec." + c.ext;
  const HSTREAM s = BASS_StreamCreateFile(FALSE, tone_->c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  // AUTOFREE is added only to this first start. The restart on the same name below passes the bare
  // case flags.
  const HENCODE e = Start(c.format, s, path, c.flags | BASS_ENCODE_AUTOFREE);
  ASSERT_NE(e, 0u) << "error " << BASS_ErrorGetCode();
  audiotest::DecodeAll(s, 2);
  ASSERT_TRUE(BASS_Encode_Stop(e));
  // The first stop frees the encoder, so a second stop on the same handle has to fail.
  EXPECT_FALSE(BASS_Encode_Stop(e));
  const long frames = static_cast<long>(audiotest::FfmpegFrames(path));
  EXPECT_LE(std::labs(frames - 88200), c.slack) << "decoded back " << frames;

  // The same name again: refused, the file left as it was.
  const std::string before = testenv::ReadFile(path);
  // The source is rewound so that the restart is refused because of the existing file, not because
  // the stream has ended.
  ASSERT_TRUE(BASS_ChannelSetPosition(s, 0, BASS_POS_BYTE));
  EXPECT_EQ(Start(c.format, s, path, c.flags), 0u);
  // Creation fails with BASS_ERROR_CREATE, and the next check shows that the file's bytes are
  // unchanged.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CREATE);
  EXPECT_EQ(testenv::ReadFile(path), before);
  BASS_StreamFree(s);
}

// BASS_ENCODE_FP_16BIT picks 16-bit output for one WAV case and one FLAC case. The other WAV case
// and the flac24 case are encoded without it. Each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Formats, Encode,
                         ::testing::Values(EncodeCase{"wav", "wav", 0, BASS_ENCODE_FP_16BIT, 0},
                                           EncodeCase{"wavfloat", "wav", 0, 0, 0},
                                           EncodeCase{"mp3", "mp3", 1, 0, 1152},
                                           EncodeCase{"ogg", "ogg", 2, 0, 64},
                                           EncodeCase{"flac", "flac", 3, BASS_ENCODE_FP_16BIT, 0},
                                           EncodeCase{"flac24", "flac", 3, 0, 0}),
                         [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

// Shared by both EncodePlaying tests. Each test resets it before setting its END sync, so a count
// left over from an earlier test cannot satisfy the wait.
std::atomic<int> g_ended{0};
void OnEnd(HSYNC, DWORD, DWORD, void*) { g_ended.fetch_add(1); }

TEST(EncodePlaying, RecordsWhatPlaysAndEndsWithTheStream) {
  audiotest::EnsureInit();
  // With the unpaced setting on, playback runs without waiting on real time, so the one-second
  // file finishes quickly.
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  const std::string src = audiotest::MakeToneWav(1, 440, "one.wav");
  const std::string path = testenv::MakeTempDir("rec") + "/play.wav";
  const HSTREAM dec = BASS_StreamCreateFile(FALSE, src.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  // BASS_FX_FREESOURCE ties the decoder to the tempo stream, so freeing t is enough to release
  // both.
  const HSTREAM t = BASS_FX_TempoCreate(dec, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
  ASSERT_NE(t, 0u);
  ASSERT_NE(BASS_Encode_StartPCMFile(t, BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, path.c_str()), 0u);
  g_ended.store(0);
  BASS_ChannelSetSync(t, BASS_SYNC_END, 0, OnEnd, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
  ASSERT_TRUE(testenv::WaitUntil([] { return g_ended.load() > 0; }));
  // Exactly one END sync must fire. A second one would mean the stream was restarted or ended
  // twice.
  EXPECT_EQ(g_ended.load(), 1);
  BASS_StreamFree(t);  // the encoder goes with it and closes the file
  // The setting is switched back off so that later tests play in real time.
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  EXPECT_NEAR(audiotest::FfmpegFrames(path), 44100, 2048);
}

}  // namespace

namespace {

// Counts the frames a channel delivers.
void CountFrames(HDSP, DWORD, void*, DWORD length, void* user) {
  // Each stereo float frame is 8 bytes (2 channels × 4), so a 4096-byte block counts as 512
  // frames. The counter is atomic because the DSP runs on the mixer's thread while the test reads
  // it.
  static_cast<std::atomic<long>*>(user)->fetch_add(static_cast<long>(length / 8));
}

TEST(EncodePlaying, PauseAndResumeRecordNothingTwice) {
  audiotest::EnsureInit();
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);  // real time: a pause holds back buffered audio
  // Long enough to be still playing whenever the test gets to pause it.
  const std::string src = audiotest::MakeToneWav(10, 440, "pause.wav");
  const std::string path = testenv::MakeTempDir("recpause") + "/pause.wav";
  const HSTREAM dec = BASS_StreamCreateFile(FALSE, src.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  const HSTREAM t = BASS_FX_TempoCreate(dec, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
  ASSERT_NE(BASS_Encode_StartPCMFile(t, BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, path.c_str()), 0u);
  g_ended.store(0);
  BASS_ChannelSetSync(t, BASS_SYNC_END, 0, OnEnd, nullptr);
  std::atomic<long> mixed{0};
  ASSERT_NE(BASS_ChannelSetDSP(t, CountFrames, &mixed, 0), 0u);
  // Converts the channel's byte position to seconds. After a pause, this is what the pause check
  // compares against the frames the DSP saw.
  const auto heard = [t] { return BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)); };
  ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
  // Well past 0.1 s: a position read while a block is mixed may run ahead by that block.
  ASSERT_TRUE(testenv::WaitUntil([&] { return heard() > 0.2; }));
  ASSERT_TRUE(BASS_ChannelPause(t));
  // What was mixed ahead and not heard went back: the position is what was heard.
  const double at = heard();
  // The heard position can never exceed what has passed through the DSP. Audio that was mixed but
  // not yet heard must be rolled back on pause.
  EXPECT_LE(at, static_cast<double>(mixed.load()) / 44100);
  EXPECT_GT(at, 0.1);
  audiotest::LetTheMixerGoRound();
  // Extra mixer rounds while paused must not move the position. If the position moved, buffered
  // audio would have been recorded or heard twice.
  EXPECT_DOUBLE_EQ(heard(), at);
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);  // the rest at once
  ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
  ASSERT_TRUE(testenv::WaitUntil([] { return g_ended.load() > 0; }));
  EXPECT_EQ(g_ended.load(), 1);
  BASS_StreamFree(t);
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  // The 10-second source is 441000 frames. Recording the rolled-back block a second time would
  // push the length past the 2048-frame slack.
  EXPECT_NEAR(audiotest::FfmpegFrames(path), 10 * 44100, 2048);
}

}  // namespace

namespace {

// frames_left counts down as ConstantProc hands out stereo frames. When it reaches zero, the
// stream ends.
struct ConstantSource {
  float value;
  long frames_left;
};

DWORD ConstantProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* s = static_cast<ConstantSource*>(user);
  float* out = static_cast<float*>(buffer);
  // The request is cut to what is left. For example, a 8192-byte request asks for 1024 frames, but
  // with 300 frames left only 300 frames are written.
  const long frames = std::min<long>(s->frames_left, static_cast<long>(length / 8));
  std::fill(out, out + frames * 2, s->value);
  s->frames_left -= frames;
  // The byte count is returned with BASS_STREAMPROC_END set together with the final frames, so
  // there is no extra empty call.
  return static_cast<DWORD>(frames * 8) | (s->frames_left == 0 ? DWORD{BASS_STREAMPROC_END} : DWORD{0});
}

// Multiplies every float in the block by the gain that user points to. length / 4 is the number of
// floats, across all channels.
void Scale(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  const float g = *static_cast<const float*>(user);
  float* s = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i) s[i] *= g;
}

// The expected recording, 0.1 × 2 × 1.5, shows which stages feed the encoder. The stages at
// priority 0 and at TB_ENCODE_TAP_PRIORITY reach it. The stages at TAP − 1 and −2000000000 come
// after it, and the silence stage among them zeroes what is heard.
TEST(EncodeTap, TheEncoderTakesTheBlockBetweenTheStagesAboveItsPriorityAndThoseBelow) {
  audiotest::EnsureInit();
  ConstantSource src{0.1f, 44100};
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstantProc, &src);
  ASSERT_NE(s, 0u);
  // Inserted out of order: the chain runs by priority, the tap at its place.
  static const float kSilence = 0.0f, kHalf = 0.5f, kDouble = 2.0f, kThreeHalves = 1.5f;
  ASSERT_NE(BASS_ChannelSetDSP(s, Scale, const_cast<float*>(&kSilence), TB_ENCODE_TAP_PRIORITY - 1), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, Scale, const_cast<float*>(&kHalf), -2000000000), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, Scale, const_cast<float*>(&kThreeHalves), TB_ENCODE_TAP_PRIORITY), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, Scale, const_cast<float*>(&kDouble), 0), 0u);
  const std::string path = testenv::MakeTempDir("tap") + "/tap.wav";
  // Without FP_16BIT the file keeps 32-bit floats, so the exact product survives the round trip
  // and exact comparison works.
  const HENCODE e = BASS_Encode_StartPCMFile(s, BASS_ENCODE_AUTOFREE, path.c_str());  // 32-bit float
  ASSERT_NE(e, 0u);

  const std::vector<float> heard = audiotest::DecodeAll(s, 2);
  // 44100 frames × 2 channels, with nothing lost or added at the stream's end.
  ASSERT_EQ(heard.size(), 2u * 44100);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 0.0f), static_cast<long>(heard.size()));
  BASS_StreamFree(s);  // the encoder ends with it

  const HSTREAM file = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(file, 0u);
  const std::vector<float> recorded = audiotest::DecodeAll(file, 2);
  BASS_StreamFree(file);
  ASSERT_EQ(recorded.size(), heard.size());
  // Computed in the same order as the chain multiplies, so float equality holds sample by sample.
  const float want = 0.1f * 2.0f * 1.5f;
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), want), static_cast<long>(recorded.size()))
      << "first sample " << recorded[0];
}

}  // namespace
