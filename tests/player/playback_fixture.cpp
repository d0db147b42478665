#include "tests/player/playback_fixture.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "app/main_window.h"
#include "audio/soundtouch_engine.h"
#include "audio/tempo_processor.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/video_engine_ops.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/support/posted_messages.h"
#include "tests/support/wait.h"

namespace playtest {

namespace {

std::vector<std::string> g_boxes;
std::vector<std::string> g_commands;

std::atomic<std::uint64_t> g_delivered_bytes{0};

// Runs on the mixer for every block the stream delivers, before any encoder
// tap of the same block.
void CountBlock(HDSP, DWORD, void*, DWORD length, void*) { g_delivered_bytes.fetch_add(length); }

class CountingEngine : public SoundTouchProcessor {
 public:
  std::uint32_t Create(std::uint32_t source, float sampleRate) override {
    const std::uint32_t stream = SoundTouchProcessor::Create(source, sampleRate);
    // Before the caller can start it, so no block goes uncounted.
    if (stream) BASS_ChannelSetDSP(stream, &CountBlock, nullptr, 0);
    return stream;
  }
};

const std::string& MediaDir() {
  static const std::string dir = testenv::MakeTempDir("media");
  return dir;
}

}  // namespace

std::vector<std::string>& Boxes() { return g_boxes; }

// Stereo float frames at the tones' 44.1 kHz.
double DeliveredSeconds() { return static_cast<double>(g_delivered_bytes.load()) / (2 * sizeof(float)) / 44100.0; }
void ResetDelivered() { g_delivered_bytes.store(0); }
std::vector<std::string>& Commands() { return g_commands; }

std::string Tone(const std::string& name, double seconds, const std::string& extra) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string path = MediaDir() + "/" + name;
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" +
                          FormatFixed(seconds, 3) + "' -ac 2 " + extra + " '" + path + "'";
  EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
  made[name] = path;
  return path;
}

std::string MidiFile(const std::string& name) {
  const std::string path = MediaDir() + "/" + name;
  // Format 0, one track, 96 ticks a quarter: note on, a quarter later note off, end of track.
  const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  testenv::WriteFile(path, std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
  return path;
}

void PlaybackTest::SetUp() {
  dir_ = testenv::MakeTempDir("play");
  desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
  InitIniPath();
  ResetSettingsToDefaults();
  speech_ = std::make_unique<testposts::SpeechFile>(dir_);
  g_boxes.clear();
  g_commands.clear();
  testposts::Take();
  Playlist.clear();
  PlayerState = PlayerStateRecord{};
  SetVideoEngineOps(VideoEngineOps{});
  SetTempoEngineType(0);
  ShellOps ops;
  ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
    g_boxes.push_back(WideToUtf8(caption) + "|" + WideToUtf8(text));
    return 1;
  };
  SetShellOps(ops);
  SetCommandObserverForTesting([](int id, LPARAM lParam) {
    g_commands.push_back(std::to_string(id) + ":" + std::to_string(lParam));
    return false;
  });
  // Posts arrive from the audio layer's notification thread too.
  SetPostBackend(&testposts::Keep);
  SetMainReceiver(&MainWndProc);
  InitSpeechQueue();
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Speakers\nHeadphones");
  // A local file is open when PlayFile returns, however long a loaded
  // machine takes over it; the tests of the worker itself say otherwise.
  SetOpenWaitForTesting(-1);
  ASSERT_TRUE(InitAudio());
}

void PlaybackTest::TearDown() {
  ShutdownAudio();
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, nullptr);
  SetTempoEngineFactoryForTesting(nullptr);
  SetShuffleRandomForTesting(nullptr);
  SetOpenWaitForTesting(kOpenWaitInPlaceMs);
  ShutdownSpeechQueue();
  SetCommandObserverForTesting(nullptr);
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  SetShellOps(ShellOps{});
  SetVideoEngineOps(VideoEngineOps{});
  desktop::SetExecutablePathForTesting("");
  testposts::Take();
}

void PlaybackTest::CountDeliveredFrames() {
  ResetDelivered();
  SetTempoEngineFactoryForTesting([](int) -> std::unique_ptr<TempoProcessor> { return std::make_unique<CountingEngine>(); });
}

void PlaybackTest::Command(int id, long lParam) {
  MainWndProc(WM_COMMAND, static_cast<WPARAM>(id), static_cast<LPARAM>(lParam));
  Pump();
}

}  // namespace playtest
