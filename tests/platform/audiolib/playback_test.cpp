// Tempo streams on SoundTouch, and MIDI streams through FluidSynth.
#include <gtest/gtest.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "platform/audiolib/bass.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

class Tempo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    audiotest::EnsureInit();
    ten_ = new std::string(audiotest::MakeToneWav(10, 440, "ten.wav"));
    // Two seconds of tone, then two of silence.
    half_ = new std::string(testenv::MakeTempDir("half") + "/half.wav");
    audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=2' -af apad=whole_dur=4 -ac 2 "
                      "-c:a pcm_s16le",
                      *half_);
  }
  static HSTREAM Open(const std::string& path) {
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  }
  static std::string* ten_;
  static std::string* half_;
};
std::string* Tempo::ten_ = nullptr;
std::string* Tempo::half_ = nullptr;

TEST_F(Tempo, DoubleTempoHalvesTheDurationAndKeepsPitch) {
  const HSTREAM src = Open(*ten_);
  ASSERT_NE(src, 0u);
  const HSTREAM t = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(BASS_FX_TempoGetSource(t), src);
  ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 100.0f));
  float v = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(t, BASS_ATTRIB_TEMPO, &v));
  EXPECT_FLOAT_EQ(v, 100.0f);
  // Length and position are the source's.
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetLength(t, BASS_POS_BYTE)), 10.0, 0.01);
  const std::vector<float> out = audiotest::DecodeAll(t, 2);
  EXPECT_NEAR(out.size() / 2 / 44100.0, 5.0, 0.15);
  EXPECT_NEAR(audiotest::DominantFrequency(out, 2, 44100), 440.0, 8.0);
  ASSERT_TRUE(BASS_StreamFree(t));
  EXPECT_FALSE(BASS_StreamFree(src));  // went with the tempo stream
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Tempo, PitchUpAnOctaveDoublesTheFrequencyAndRateChangesSpeed) {
  const HSTREAM t = BASS_FX_TempoCreate(Open(*ten_), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  ASSERT_NE(t, 0u);
  ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, 12.0f));
  std::vector<float> buf(2 * 44100 * 2);
  ASSERT_GT(BASS_ChannelGetData(t, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT), 0u);
  EXPECT_NEAR(audiotest::DominantFrequency(buf, 2, 44100), 880.0, 15.0);
  BASS_StreamFree(t);

  const HSTREAM r = BASS_FX_TempoCreate(Open(*ten_), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  ASSERT_TRUE(BASS_ChannelSetAttribute(r, BASS_ATTRIB_TEMPO_FREQ, 88200.0f));
  const std::vector<float> out = audiotest::DecodeAll(r, 2);
  EXPECT_NEAR(out.size() / 2 / 44100.0, 5.0, 0.15);
  EXPECT_NEAR(audiotest::DominantFrequency(out, 2, 44100), 880.0, 15.0);
  BASS_StreamFree(r);
}

TEST_F(Tempo, OptionsAreKeptAndSeekWithFlushLeavesNoOldAudio) {
  const HSTREAM t = BASS_FX_TempoCreate(Open(*half_), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  ASSERT_NE(t, 0u);
  const DWORD options[] = {BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH,
                           BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS,
                           BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS,
                           BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK};
  const float values[] = {1, 32, 0, 82, 28, 8, 0};
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, options[i], values[i]));
    float v = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(t, options[i], &v));
    EXPECT_FLOAT_EQ(v, values[i]);
  }
  BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 30.0f);
  std::vector<float> buf(2 * 22050);
  ASSERT_GT(BASS_ChannelGetData(t, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT), 0u);
  // Into the silent half: nothing of the tone may come out after the seek.
  const QWORD at = BASS_ChannelSeconds2Bytes(t, 3.0);
  ASSERT_TRUE(BASS_ChannelSetPosition(t, at, BASS_POS_BYTE | BASS_POS_FLUSH));
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 3.0, 0.01);
  std::fill(buf.begin(), buf.end(), 1.0f);
  const DWORD got = BASS_ChannelGetData(t, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
  ASSERT_GT(got, 0u);
  float peak = 0;
  for (DWORD i = 0; i < got / 4; ++i) peak = std::max(peak, std::fabs(buf[i]));
  EXPECT_LT(peak, 0.01f);
  BASS_StreamFree(t);
}

// At tempo 0, pitch 0 and the source's rate the tempo stream passes the
// source through untouched; SoundTouch takes over when the tempo moves and
// hands back when it returns, without a click and without losing or
// repeating what it held.
TEST_F(Tempo, TempoZeroPassesThroughAndTheHandOversAreSmooth) {
  const HSTREAM plain = Open(*ten_);
  const std::vector<float> source = audiotest::DecodeAll(plain, 2);
  BASS_StreamFree(plain);
  const HSTREAM t = BASS_FX_TempoCreate(Open(*ten_), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  ASSERT_NE(t, 0u);
  std::vector<float> out;
  auto read_seconds = [&](double seconds) {
    std::vector<float> buf(static_cast<size_t>(seconds * 44100) * 2);
    const DWORD got = BASS_ChannelGetData(t, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
    ASSERT_NE(got, static_cast<DWORD>(-1));
    out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
  };
  read_seconds(1.0);
  ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 20.0f));
  read_seconds(1.0);
  ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 0.0f));
  const std::vector<float> rest = audiotest::DecodeAll(t, 2);
  out.insert(out.end(), rest.begin(), rest.end());
  BASS_StreamFree(t);

  ASSERT_GE(out.size(), 44100u * 2);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 44100 * 2, source.begin()));
  // The last three seconds are the source's own samples again, in place.
  ASSERT_GT(out.size(), 3u * 44100 * 2);
  EXPECT_TRUE(std::equal(out.end() - 3 * 44100 * 2, out.end(), source.end() - 3 * 44100 * 2));
  // 1 s + 1.2 s of source in 1 s + the rest: 10 - 0.2 s in all.
  EXPECT_NEAR(out.size() / 2 / 44100.0, 9.8, 0.05);
  // The steepest step of a 440 Hz tone at this level, with room for
  // SoundTouch's overlaps; a jump at a hand-over would be many times it.
  float peak = 0;
  for (float v : source) peak = std::max(peak, std::fabs(v));
  const float steepest = peak * static_cast<float>(2 * M_PI * 440 / 44100);
  float step = 0;
  for (size_t i = 2; i < out.size(); i += 2) step = std::max(step, std::fabs(out[i] - out[i - 2]));
  EXPECT_LT(step, 2.5f * steepest);
}

// The tempo stream gives what SoundTouch itself makes of the source, with
// the stream's settings, fed in blocks and flushed at the end: the same
// samples (within 1e-6) and as many, at unit rate (where the stream leaves
// SoundTouch's rate stage out) and with pitch or rate changed.
TEST_F(Tempo, StretchedSoundIsSoundTouchsOwn) {
  const std::string path = testenv::MakeTempDir("same") + "/mix.wav";
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=330:sample_rate=44100:duration=4' "
                                "-f lavfi -i 'anoisesrc=d=4:a=0.2:r=44100:seed=7' -filter_complex amix=inputs=2 "
                                "-ac 2 -c:a pcm_f32le",
                                path));
  const HSTREAM plain = Open(path);
  const std::vector<float> source = audiotest::DecodeAll(plain, 2);
  BASS_StreamFree(plain);
  ASSERT_EQ(source.size(), 4u * 44100 * 2);
  struct Case {
    float tempo, pitch, freq;
  };
  for (const Case c : {Case{50, 0, 44100}, Case{-30, 0, 44100}, Case{50, 3, 44100}, Case{20, 0, 48000}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " pitch " << c.pitch << " freq " << c.freq);
    soundtouch::SoundTouch st;
    st.setSampleRate(44100);
    st.setChannels(2);
    st.setTempoChange(c.tempo);
    st.setPitchSemiTones(c.pitch);
    st.setRate(c.freq / 44100.0);
    const bool unit_rate = c.pitch == 0 && c.freq == 44100;
    st.setSetting(SETTING_USE_AA_FILTER, unit_rate ? 0 : 1);
    st.setSetting(SETTING_AA_FILTER_LENGTH, 64);
    st.setSetting(SETTING_OVERLAP_MS, 8);
    st.clear();
    std::vector<float> want, block(2 * 4096);
    const auto take = [&] {
      while (const unsigned n = st.receiveSamples(block.data(), 4096)) want.insert(want.end(), block.begin(), block.begin() + n * 2);
    };
    for (size_t at = 0; at < source.size(); at += 2 * 1024) {
      st.putSamples(source.data() + at, static_cast<unsigned>(std::min<size_t>(1024, (source.size() - at) / 2)));
      take();
    }
    st.flush();
    take();

    const HSTREAM t = BASS_FX_TempoCreate(Open(path), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_NE(t, 0u);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, c.tempo);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, c.pitch);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_FREQ, c.freq);
    const std::vector<float> got = audiotest::DecodeAll(t, 2);
    BASS_StreamFree(t);
    ASSERT_EQ(got.size(), want.size());
    // Past the first 256 frames: the stream fades SoundTouch in over the source's own there.
    float diff = 0;
    for (size_t i = 2 * 256; i < got.size(); ++i) diff = std::max(diff, std::fabs(got[i] - want[i]));
    EXPECT_LE(diff, 1e-6f);
  }
}

// Counts the frames a playing channel delivers and, once a second of them
// has gone, holds the mixer in the middle of its step until the gate opens.
struct Meter {
  std::atomic<long> frames{0};
  std::atomic<bool> held{false};
  testenv::Gate go_on;
};

void MeterDsp(HDSP, DWORD, void*, DWORD length, void* user) {
  auto* m = static_cast<Meter*>(user);
  if (m->frames.fetch_add(static_cast<long>(length / 8)) + static_cast<long>(length / 8) >= 44100 &&
      !m->go_on.IsOpen()) {
    m->held.store(true);
    m->go_on.Wait();
  }
}

TEST_F(Tempo, PlayingTempoStreamReportsTheSourcePosition) {
  // Half a minute: at double tempo on the real-time device it plays on for
  // longer than the test can be kept waiting.
  const std::string thirty = audiotest::MakeToneWav(30, 440, "thirty.wav");
  const HSTREAM t = BASS_FX_TempoCreate(Open(thirty), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
  ASSERT_NE(t, 0u);
  BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 100.0f);
  Meter meter;
  ASSERT_NE(BASS_ChannelSetDSP(t, MeterDsp, &meter, 0), 0u);
  const auto position = [t] { return BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)); };
  // Unpaced, all that is mixed is heard at once: at double tempo the item
  // has moved by two seconds for each second delivered.
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
  ASSERT_TRUE(testenv::WaitUntil([&] { return meter.held.load(); }));
  EXPECT_NEAR(position(), 2.0 * static_cast<double>(meter.frames.load()) / 44100, 0.05);
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  meter.go_on.Open();

  // A flushing seek is heard from its place on, never before it: at most
  // what was delivered since comes on top.
  const long before = meter.frames.load();
  ASSERT_TRUE(BASS_ChannelSetPosition(t, BASS_ChannelSeconds2Bytes(t, 6.0), BASS_POS_BYTE | BASS_POS_FLUSH));
  const double sought = position();
  const double since = static_cast<double>(meter.frames.load() - before) / 44100;
  EXPECT_GE(sought, 6.0);
  EXPECT_LE(sought, 6.0 + 2 * since + 0.1);
  ASSERT_TRUE(BASS_ChannelPause(t));
  const double paused = position();
  audiotest::LetTheMixerGoRound();
  EXPECT_DOUBLE_EQ(position(), paused);
  BASS_StreamFree(t);
}

// Right after a seek the device was flushed, so the position is never before
// the target, whatever the rate converter and the stages still hold: a lower
// reading saved at exit would resume before where the user was.
TEST_F(Tempo, APositionReadRightAfterASeekIsNotBeforeIt) {
  const std::string low = testenv::MakeTempDir("low") + "/low.wav";
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=300:sample_rate=8000:duration=20' -ac 1 -c:a pcm_s16le", low));
  const HSTREAM t = BASS_FX_TempoCreate(Open(low), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
  ASSERT_NE(t, 0u);
  const auto position = [t] { return BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)); };
  ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
  for (const double target : {6.0, 12.0, 3.0}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(testenv::WaitUntil([&] { return position() > 0.2; }));
    ASSERT_TRUE(BASS_ChannelSetPosition(t, BASS_ChannelSeconds2Bytes(t, target), BASS_POS_BYTE | BASS_POS_FLUSH));
    double lowest = position();
    ASSERT_TRUE(testenv::WaitUntil([&] {
      const double p = position();
      lowest = std::min(lowest, p);
      return p > target + 0.3;
    }));
    EXPECT_GE(lowest, target);
  }
  BASS_StreamFree(t);
}

// ---- MIDI ----

std::string VarLen(uint32_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

// One note of 1 s at 120 BPM, then a tempo change to 60 BPM and one more second.
std::string MakeMidi() {
  std::string track;
  track += VarLen(0) + std::string("\xC0\x00", 2);  // piano
  track += VarLen(0) + std::string("\x90\x45\x64", 3);  // A4 on
  track += VarLen(960) + std::string("\x80\x45\x00", 3);
  track += VarLen(0) + std::string("\xFF\x51\x03\x0F\x42\x40", 6);  // 1 000 000 us per quarter
  track += VarLen(0) + std::string("\x90\x45\x64", 3);
  track += VarLen(480) + std::string("\x80\x45\x00", 3);
  track += VarLen(0) + std::string("\xFF\x2F\x00", 3);
  std::string f = "MThd";
  f += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10);  // format 0, 1 track, 480 ticks
  f += "MTrk";
  const uint32_t n = static_cast<uint32_t>(track.size());
  f += static_cast<char>(n >> 24);
  f += static_cast<char>(n >> 16);
  f += static_cast<char>(n >> 8);
  f += static_cast<char>(n);
  return f + track;
}

TEST(Midi, PlaysThroughTheDefaultSoundFontWithLengthFromTheTempoMap) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("midi");
  const std::string path = dir + "/song.mid";
  ASSERT_TRUE(testenv::WriteFile(path, MakeMidi()));
  ASSERT_TRUE(testenv::WriteFile(dir + "/fake.sf2", "RIFF\x04\x00\x00\x00WAVE"));
  EXPECT_EQ(BASS_MIDI_FontInit((dir + "/fake.sf2").c_str(), 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

  // Opened by the generic call too, as the player does without sinc interpolation.
  for (int generic = 0; generic < 2; ++generic) {
    const HSTREAM s = generic ? BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT)
                              : BASS_MIDI_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                                           BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIDI_SINCINTER, 0);
    ASSERT_NE(s, 0u) << "error " << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_MIDI);
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetLength(s, BASS_POS_BYTE)), 2.0, 0.01);
    std::vector<float> buf(2 * 22050);
    ASSERT_EQ(BASS_ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT),
              buf.size() * 4);
    double energy = 0;
    for (float x : buf) energy += x * x;
    EXPECT_GT(energy, 1.0);
    const std::vector<float> rest = audiotest::DecodeAll(s, 2);
    EXPECT_NEAR((buf.size() + rest.size()) / 2 / 44100.0, 2.0, 0.2);
    BASS_StreamFree(s);
  }
}

TEST(Midi, FontsSetOnTheStreamOrAsDefault) {
  audiotest::EnsureInit();
  const std::string path = testenv::MakeTempDir("midi2") + "/song.mid";
  ASSERT_TRUE(testenv::WriteFile(path, MakeMidi()));
  std::string system_font;
  for (const char* p : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/sf_GMbank.sf2",
                        "/usr/share/sounds/sf2/default-GM.sf2"})
    if (system_font.empty() && testenv::Exists(p)) system_font = p;
  const HSOUNDFONT font = BASS_MIDI_FontInit(system_font.c_str(), 0);
  ASSERT_NE(font, 0u) << BASS_ErrorGetCode();
  BASS_MIDI_FONT entry{font, -1, 0};
  ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
  const HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 0);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(BASS_MIDI_StreamSetFonts(s, &entry, 1));
  std::vector<float> buf(2 * 11025);
  EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT), buf.size() * 4);
  BASS_StreamFree(s);
  EXPECT_TRUE(BASS_MIDI_StreamSetFonts(0, nullptr, 0));
  EXPECT_TRUE(BASS_MIDI_FontFree(font));
  EXPECT_FALSE(BASS_MIDI_FontFree(font));
}

}  // namespace

namespace {

TEST(Midi, TruncatedAndCorruptFilesNeverCrash) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("midibad");
  const std::string good = MakeMidi();
  for (size_t cut = 4; cut < good.size(); cut += 5) {
    std::string bad = good.substr(0, cut);
    if (cut % 2) bad += std::string("\xFF\x51\x7F\xFF\xFF\xFF", 6);  // a meta event whose length lies
    const std::string path = dir + "/bad" + std::to_string(cut) + ".mid";
    ASSERT_TRUE(testenv::WriteFile(path, bad));
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (s) {
      std::vector<float> buf(2 * 4096);
      for (int i = 0; i < 4; ++i) BASS_ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
      BASS_StreamFree(s);
    }
  }
}

}  // namespace
