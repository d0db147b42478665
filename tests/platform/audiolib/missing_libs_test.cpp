// The media libraries load at run time: one that is missing leaves out what
// needs it, with the layer's error codes (which the player turns into its
// boxes), never a crash. Each case runs in a fresh process, since a process
// loads them once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audiolib/bass.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/test_env.h"

namespace audiolib {
void SetMediaLibraryNamesForTesting(const std::string& ffmpeg_avformat, const std::string& sdl,
                                    const std::string& fluidsynth);
}

namespace {

constexpr const char* kMissing = "libtallowbrine-not-installed.so.0";

// Exits 0 when every check held, else with the number of the first that failed.
#define CHECK_OR_EXIT(n, cond) \
  if (!(cond)) std::_Exit(n)

std::string MidiFile() {
  std::string track = std::string("\x00\xC0\x00", 3) + std::string("\x00\x90\x45\x64", 4) +
                      std::string("\x83\x60\x80\x45\x00", 5) + std::string("\x00\xFF\x2F\x00", 4);
  std::string f = "MThd" + std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10) + "MTrk";
  const uint32_t n = static_cast<uint32_t>(track.size());
  f += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  const std::string path = testenv::MakeTempDir("midi") + "/one.mid";
  testenv::WriteFile(path, f + track);
  return path;
}

TEST(MissingLibraries, WithoutFfmpegNothingStartsAndNothingCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        audiolib::SetMediaLibraryNamesForTesting(kMissing, "", "");
        CHECK_OR_EXIT(1, !TB_LoadMediaLibraries());
        CHECK_OR_EXIT(2, !BASS_Init(0, 44100, 0, nullptr, nullptr));
        CHECK_OR_EXIT(3, BASS_ErrorGetCode() == BASS_ERROR_DRIVER);
        CHECK_OR_EXIT(4, !BASS_Init(-1, 44100, 0, nullptr, nullptr));
        CHECK_OR_EXIT(5, BASS_PluginLoad("bassflac.so", 0) == 0 && BASS_ErrorGetCode() == BASS_ERROR_FORMAT);
        CHECK_OR_EXIT(6, BASS_StreamCreateFile(FALSE, "/dev/null", 0, 0, 0) == 0 &&
                             BASS_ErrorGetCode() == BASS_ERROR_INIT);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MissingLibraries, WithoutSdlOnlyTheNoSoundDeviceWorks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string wav = audiotest::MakeToneWav(0.5, 440);
  EXPECT_EXIT(
      {
        audiolib::SetMediaLibraryNamesForTesting("", kMissing, "");
        CHECK_OR_EXIT(1, TB_LoadMediaLibraries());
        CHECK_OR_EXIT(2, !BASS_Init(-1, 44100, 0, nullptr, nullptr));
        CHECK_OR_EXIT(3, BASS_ErrorGetCode() == BASS_ERROR_DRIVER);
        BASS_DEVICEINFO info{};
        CHECK_OR_EXIT(4, !BASS_GetDeviceInfo(1, &info));
        CHECK_OR_EXIT(5, BASS_Init(0, 44100, 0, nullptr, nullptr));
        const HSTREAM s = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        CHECK_OR_EXIT(6, s != 0);
        CHECK_OR_EXIT(7, audiotest::DecodeAll(s, 2).size() == 2u * 22050);
        BASS_Free();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// MIDI is then a format the layer does not read ("Unsupported file format."
// in the player's box), as with its add-on missing; everything else plays.
TEST(MissingLibraries, WithoutFluidSynthMidiIsAnUnsupportedFormat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string midi = MidiFile();
  const std::string wav = audiotest::MakeToneWav(0.5, 440);
  EXPECT_EXIT(
      {
        audiolib::SetMediaLibraryNamesForTesting("", "", kMissing);
        CHECK_OR_EXIT(1, BASS_Init(0, 44100, 0, nullptr, nullptr));
        CHECK_OR_EXIT(2, BASS_StreamCreateFile(FALSE, midi.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT) == 0);
        CHECK_OR_EXIT(3, BASS_ErrorGetCode() == BASS_ERROR_FILEFORM);
        CHECK_OR_EXIT(4, BASS_MIDI_StreamCreateFile(FALSE, midi.c_str(), 0, 0, BASS_STREAM_DECODE, 0) == 0 &&
                             BASS_ErrorGetCode() == BASS_ERROR_FILEFORM);
        CHECK_OR_EXIT(5, BASS_PluginLoad("bassmidi.so", 0) == 0 && BASS_ErrorGetCode() == BASS_ERROR_FORMAT);
        const HSTREAM s = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        CHECK_OR_EXIT(6, s != 0 && audiotest::DecodeAll(s, 2).size() == 2u * 22050);
        BASS_Free();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
