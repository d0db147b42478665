// Library start and stop, devices, configuration, add-ons, handles, custom
// streams, DSP and effect chains, notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audiolib/bass.h"
#include "platform/audiolib/effect_slot.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/wait.h"

namespace {

// A stream procedure giving a constant value, ending after `frames_left` frames (negative: never).
struct ConstSource {
  // The value written to every sample.
  float value = 0.25f;
  // Frames still to give. It counts down to 0, and -1 means the stream never ends.
  long frames_left = -1;
  // Channel count used to turn bytes into frames, so it must match the stream's own count.
  int chans = 2;
};

DWORD ConstProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* src = static_cast<ConstSource*>(user);
  float* out = static_cast<float*>(buffer);
  // length is in bytes of float samples. For example, 8000 bytes in stereo is 1000 frames.
  long frames = static_cast<long>(length / (4 * src->chans));
  DWORD flag = 0;
  // When the rest fits in the request (including a rest of 0), only the rest is given and the end
  // flag is set.
  if (src->frames_left >= 0 && frames >= src->frames_left) {
    frames = src->frames_left;
    flag = BASS_STREAMPROC_END;
  }
  for (long i = 0; i < frames * src->chans; ++i) out[i] = src->value;
  if (src->frames_left >= 0) src->frames_left -= frames;
  // Returns the byte count combined with the end flag.
  return static_cast<DWORD>(frames * 4 * src->chans) | flag;
}

class Core : public ::testing::Test {
 protected:
  // Each test in this fixture finds the library started on device 0.
  void SetUp() override { audiotest::EnsureInit(); }
};

// This test uses no fixture because it stops and restarts the library itself. It ends by restoring
// device 0 for later tests.
TEST(Library, StartStopAndDevices) {
  if (BASS_GetDevice() != static_cast<DWORD>(-1)) BASS_Free();
  // Freeing a library that was never started fails with BASS_ERROR_INIT.
  EXPECT_FALSE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  ConstSource src;
  // Streams cannot be created before the library starts.
  EXPECT_EQ(BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, ConstProc, &src), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

  BASS_DEVICEINFO info;
  // Device 0 is the no-sound device, and its info can be read without starting anything.
  ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
  EXPECT_STREQ(info.name, "No sound");
  EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);

  // A fake device list stands in for the system's.
  ASSERT_TRUE(BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "Speakers\n*Headphones (USB)"));
  // Lines are separated by newlines and a leading '*' marks the default. The '*' is removed from
  // the reported name.
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
  EXPECT_STREQ(info.name, "Speakers");
  EXPECT_EQ(info.flags & BASS_DEVICE_DEFAULT, 0u);
  ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
  EXPECT_STREQ(info.name, "Headphones (USB)");
  EXPECT_TRUE(info.flags & BASS_DEVICE_DEFAULT);
  // Only two fake devices exist, so number 3 is out of range both for its info and for Init.
  EXPECT_FALSE(BASS_GetDeviceInfo(3, &info));
  EXPECT_FALSE(BASS_Init(3, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_GetDevice(), 1u);
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
  EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);
  // While one device is running, a second Init fails with BASS_ERROR_ALREADY.
  EXPECT_FALSE(BASS_Init(2, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, ConstProc, &src);
  ASSERT_NE(s, 0u);
  EXPECT_TRUE(BASS_ChannelPlay(s, FALSE));
  EXPECT_TRUE(BASS_Free());
  // Freeing the library frees its streams.
  EXPECT_FALSE(BASS_ChannelIsActive(s));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // nullptr drops the fake list, so the real driver's list is used again.
  ASSERT_TRUE(BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, nullptr));

  // SDL's own list (the dummy driver here) and its default device.
  if (BASS_GetDeviceInfo(1, &info)) {
    EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);
  }
  // -1 asks for the default device, and the test expects GetDevice to report -1 for it as well.
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_GetDevice(), static_cast<DWORD>(-1));
  EXPECT_TRUE(BASS_Free());
  // Restarts device 0 so later tests find it running.
  audiotest::EnsureInit();
}

TEST_F(Core, Configuration) {
  // Each option reads back exactly the value that was set.
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_BUFFER, 350));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 350u);
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 20));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 20u);
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_CURVE_VOL, 1));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_CURVE_VOL), 1u);
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_MIDI_VOICES, 256));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_MIDI_VOICES), 256u);
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000));
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 10000));
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), 30000u);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_BUFFER), 10000u);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_PREBUF), 50u);
  const char* agent = "Mozilla/5.0 (X11; Linux x86_64)";
  EXPECT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, agent));
  EXPECT_STREQ(static_cast<const char*>(BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT)), agent);
  // An unknown option number fails with BASS_ERROR_ILLTYPE.
  EXPECT_FALSE(BASS_SetConfig(0x12345, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  // Sets back the three options changed above, since tests share one process and one library.
  BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
  BASS_SetConfig(BASS_CONFIG_CURVE_VOL, 0);
}

TEST_F(Core, AddOnsLoadByFamily) {
  for (const char* name : {"bassflac.so", "bassopus.so", "basswma.so", "basswv.so", "bassape.so", "bassalac.so",
                           "bassmidi.so", "bassdsd.so", "basshls.so", "bassmix.so", "bass_aac.so"}) {
    // Each name in this list must load; the error code is printed with any failure.
    EXPECT_NE(BASS_PluginLoad(name, 0), 0u) << name << " error " << BASS_ErrorGetCode();
  }
  // Same family by another spelling, and as a wide path.
  EXPECT_EQ(BASS_PluginLoad("/opt/x/lib/bassflac.dll", 0), BASS_PluginLoad("bassflac.so", 0));
  EXPECT_NE(BASS_PluginLoad(L"/opt/x/lib/basswv.dll", BASS_UNICODE), 0u);
  // CD tracks have no decoder on this system; an unknown name is no add-on.
  EXPECT_EQ(BASS_PluginLoad("basscd.so", 0), 0u);
  // A known family without a decoder fails with FORMAT, while an unknown name fails with FILEOPEN.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  EXPECT_EQ(BASS_PluginLoad("bassnothing.so", 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

TEST_F(Core, FreedHandlesNeverReachNewerStreams) {
  ConstSource src;
  // Enough rounds that freed slots are reused.
  for (int i = 0; i < 300; ++i) {
    const HSTREAM a = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(BASS_StreamFree(a));
    const HSTREAM b = BASS_StreamCreate(22050, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
    ASSERT_NE(b, 0u);
    // Even when b reuses a's slot, its handle differs, so a stays invalid and never reaches b.
    EXPECT_NE(a, b);
    EXPECT_FALSE(BASS_StreamFree(a));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(b, &info));
    EXPECT_EQ(info.freq, 22050u);
    ASSERT_TRUE(BASS_StreamFree(b));
  }
  // Handle 0 is never a valid channel.
  EXPECT_FALSE(BASS_ChannelPlay(0, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Core, CustomStreamDataPositionAndEnd) {
  ConstSource src;
  src.frames_left = 10000;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
  ASSERT_NE(s, 0u);
  // A decoding stream can only be read and never played.
  EXPECT_FALSE(BASS_ChannelPlay(s, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
  std::vector<float> buf(2 * 6000);
  // 6000 stereo float frames are 6000*8 = 48000 bytes.
  EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), 6000 * 8 | BASS_DATA_FLOAT), 6000u * 8);
  EXPECT_FLOAT_EQ(buf[11999], 0.25f);
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 6000u * 8);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, 44100 * 8), 1.0);
  // 0.5 s at 44100 Hz is 22050 frames, which is 22050*8 bytes.
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 0.5), 22050u * 8);
  // Only 4000 of the 10000 frames remain after the first read.
  EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), 6000 * 8 | BASS_DATA_FLOAT), 4000u * 8);
  // Once the end has been given, reads return -1 with BASS_ERROR_ENDED.
  EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), 6000 * 8 | BASS_DATA_FLOAT), static_cast<DWORD>(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  // A custom stream reports no known length.
  EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), static_cast<QWORD>(-1));
  BASS_StreamFree(s);
}

struct Order {
  // The run order shared by all the recording DSPs.
  std::vector<std::string>* seen;
  std::string tag;
  // Largest block length seen, in bytes.
  DWORD max_len = 0;
};

void RecordDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  auto* o = static_cast<Order*>(user);
  // Appends the tag only when it differs from the last one, so repeated calls in a row collapse
  // into one entry.
  if (o->seen->empty() || o->seen->back() != o->tag) o->seen->push_back(o->tag);
  o->max_len = std::max(o->max_len, length);
}

TEST_F(Core, DspRunsByPriorityThenInsertionInBlocksOfAtMost4096Frames) {
  ConstSource src;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
  std::vector<std::string> seen;
  Order a{&seen, "a"}, b{&seen, "b"}, c{&seen, "c"}, d{&seen, "d"}, e{&seen, "e"};
  ASSERT_NE(BASS_ChannelSetDSP(s, RecordDsp, &a, 0), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, RecordDsp, &b, 5), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, RecordDsp, &c, 0), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, RecordDsp, &d, -2000000000), 0u);
  ASSERT_NE(BASS_ChannelSetDSP(s, RecordDsp, &e, 5), 0u);
  std::vector<float> buf(2 * 1000);
  // 1000 frames fit in one block, so each DSP runs once and the list holds a single pass.
  ASSERT_EQ(BASS_ChannelGetData(s, buf.data(), 1000 * 8 | BASS_DATA_FLOAT), 8000u);
  // Higher priority runs first, equal priorities keep insertion order, and the very negative
  // priority runs last.
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "e", "a", "c", "d"}));
  buf.resize(2 * 10000);
  // A 10000-frame read reaches the DSPs in blocks of at most 4096 frames, which is 32768 bytes.
  ASSERT_EQ(BASS_ChannelGetData(s, buf.data(), 10000 * 8 | BASS_DATA_FLOAT), 80000u);
  EXPECT_LE(a.max_len, 4096u * 8);
  BASS_StreamFree(s);
}

struct SelfRemove {
  HSTREAM stream = 0;
  int calls = 0;
};

void RemoveSelfDsp(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) {
  auto* r = static_cast<SelfRemove*>(user);
  ++r->calls;
  // Removes itself during its own call, and the test checks that this takes effect at once.
  BASS_ChannelRemoveDSP(channel, handle);
}

void HalveDsp(HDSP, DWORD, void* buffer, DWORD length, void*) {
  float* f = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i) f[i] *= 0.5f;
}

TEST_F(Core, DspRemovesItselfAndRemovedDspStopsActing) {
  ConstSource src;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
  SelfRemove r;
  const HDSP self = BASS_ChannelSetDSP(s, RemoveSelfDsp, &r, 1);
  const HDSP halve = BASS_ChannelSetDSP(s, HalveDsp, nullptr, 0);
  std::vector<float> buf(2 * 500);
  for (int i = 0; i < 3; ++i) BASS_ChannelGetData(s, buf.data(), 500 * 8 | BASS_DATA_FLOAT);
  // Three reads, but the DSP ran only in the first.
  EXPECT_EQ(r.calls, 1);
  // The halving DSP still ran: 0.25 * 0.5 = 0.125.
  EXPECT_FLOAT_EQ(buf[0], 0.125f);
  // A DSP that removed itself leaves an invalid handle.
  EXPECT_FALSE(BASS_ChannelRemoveDSP(s, self));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_TRUE(BASS_ChannelRemoveDSP(s, halve));
  BASS_ChannelGetData(s, buf.data(), 500 * 8 | BASS_DATA_FLOAT);
  // With halving removed, the raw source value comes through.
  EXPECT_FLOAT_EQ(buf[0], 0.25f);
  BASS_StreamFree(s);
}

// A test processor: BASS_BFX_VOLUME scales, everything else passes.
class TestGain : public audiolib::EffectProcessor {
 public:
  // The parameter block is read as a BASS_BFX_VOLUME, so only the volume type may reach this
  // processor.
  void SetParameters(const void* p) override { gain_ = static_cast<const BASS_BFX_VOLUME*>(p)->fVolume; }
  void Process(float* s, int frames, int chans, int) override {
    for (int i = 0; i < frames * chans; ++i) s[i] *= gain_;
  }

 private:
  float gain_ = 1;
};

std::unique_ptr<audiolib::EffectProcessor> TestFactory(DWORD type) {
  // Only the volume type gets a test processor, and every other type gets null.
  if (type == BASS_FX_BFX_VOLUME) return std::make_unique<TestGain>();
  return nullptr;
}

TEST_F(Core, EffectsTakeTheirParametersInTheChainOrder) {
  ConstSource src;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
  // Each of these effect types can be added and removed.
  for (DWORD t : {BASS_FX_DX8_REVERB, BASS_FX_DX8_I3DL2REVERB, BASS_FX_BFX_FREEVERB, BASS_FX_BFX_ECHO4,
                  BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_COMPRESSOR2}) {
    const HFX fx = BASS_ChannelSetFX(s, t, 0);
    ASSERT_NE(fx, 0u) << t;
    EXPECT_TRUE(BASS_ChannelRemoveFX(s, fx));
  }
  // An unknown effect type fails with BASS_ERROR_ILLTYPE.
  EXPECT_EQ(BASS_ChannelSetFX(s, 0x7777, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);

  // From here on, new effects are built by TestFactory.
  audiolib::SetEffectFactory(TestFactory);
  const HFX vol = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
  ASSERT_NE(vol, 0u);
  BASS_BFX_VOLUME p{BASS_BFX_CHANALL, 4.0f};
  ASSERT_TRUE(BASS_FXSetParameters(vol, &p));
  BASS_BFX_VOLUME back{};
  // The parameters read back are the ones that were set, for both fields.
  ASSERT_TRUE(BASS_FXGetParameters(vol, &back));
  EXPECT_EQ(back.lChannel, BASS_BFX_CHANALL);
  EXPECT_FLOAT_EQ(back.fVolume, 4.0f);
  // The halving DSP below the effect runs after it; one above it runs before.
  BASS_ChannelSetDSP(s, HalveDsp, nullptr, -1);
  std::vector<float> buf(2 * 100);
  BASS_ChannelGetData(s, buf.data(), 100 * 8 | BASS_DATA_FLOAT);
  // The source value 0.25 is scaled by 4 and then halved, giving 0.5.
  EXPECT_FLOAT_EQ(buf[0], 0.25f * 4 * 0.5f);
  p.fVolume = 2.0f;
  // The new gain takes effect on the next read.
  BASS_FXSetParameters(vol, &p);
  BASS_ChannelGetData(s, buf.data(), 100 * 8 | BASS_DATA_FLOAT);
  EXPECT_FLOAT_EQ(buf[0], 0.25f * 2 * 0.5f);
  // Removes the factory so later tests get the ordinary effects.
  audiolib::SetEffectFactory(nullptr);
  BASS_StreamFree(s);
  // Freeing the stream also freed its effect handle.
  EXPECT_FALSE(BASS_FXSetParameters(vol, &p));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

struct SyncLog {
  // Guards channels and thread, which are written on the notification thread.
  std::mutex mu;
  std::vector<DWORD> channels;
  std::thread::id thread;
  // Atomic so that tests can poll it without taking the lock.
  std::atomic<int> count{0};
};

void LogSync(HSYNC, DWORD channel, DWORD, void* user) {
  auto* log = static_cast<SyncLog*>(user);
  std::lock_guard<std::mutex> lock(log->mu);
  log->channels.push_back(channel);
  log->thread = std::this_thread::get_id();
  ++log->count;
}

using testenv::WaitUntil;

// Every notification queued before this call has run when it returns: the
// notification thread takes them in order, and a fence of its own comes last.
void DrainNotifications() {
  ConstSource src;
  // One frame, so the end is reached by the first read.
  src.frames_left = 1;
  SyncLog fence;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
  ASSERT_NE(s, 0u);
  ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END, 0, LogSync, &fence), 0u);
  float buf[8];
  // Reads until -1, which marks the end and queues the END notification.
  while (BASS_ChannelGetData(s, buf, sizeof buf | BASS_DATA_FLOAT) != static_cast<DWORD>(-1)) {
  }
  ASSERT_TRUE(WaitUntil([&] { return fence.count.load() == 1; }));
  BASS_StreamFree(s);
}

TEST_F(Core, EndSyncFiresOnTheNotificationThread) {
  ConstSource src;
  src.frames_left = 3000;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ConstProc, &src);
  SyncLog log, removed;
  // BASS_SYNC_ONETIME makes this sync fire at most once.
  ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END | BASS_SYNC_ONETIME, 0, LogSync, &log), 0u);
  const HSYNC gone = BASS_ChannelSetSync(s, BASS_SYNC_END, 0, LogSync, &removed);
  ASSERT_TRUE(BASS_ChannelRemoveSync(s, gone));
  // A sync that was already removed cannot be removed again.
  EXPECT_FALSE(BASS_ChannelRemoveSync(s, gone));
  // META and DOWNLOAD syncs log into removed as well; removed must stay at 0 after the drain, so
  // none of them fired.
  EXPECT_NE(BASS_ChannelSetSync(s, BASS_SYNC_META, 0, LogSync, &removed), 0u);
  EXPECT_NE(BASS_ChannelSetSync(s, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, LogSync, &removed), 0u);
  std::vector<float> buf(2 * 4096);
  while (BASS_ChannelGetData(s, buf.data(), 4096 * 8 | BASS_DATA_FLOAT) != static_cast<DWORD>(-1)) {
  }
  ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 1; }));
  {
    std::lock_guard<std::mutex> lock(log.mu);
    EXPECT_EQ(log.channels, std::vector<DWORD>{s});
    // The callback ran on a thread other than the one reading.
    EXPECT_NE(log.thread, std::this_thread::get_id());
  }
  // Runs every queued notification, so a late or repeated call would show in the counts below.
  DrainNotifications();
  EXPECT_EQ(removed.count.load(), 0);
  EXPECT_EQ(log.count.load(), 1);
  BASS_StreamFree(s);
}

// ---- freeing while the stream procedure runs ----

struct Busy {
  // Calls currently running inside the procedure.
  std::atomic<int> inside{0};
  std::atomic<int> calls{0};
  // When set, the third call frees its own stream.
  std::atomic<bool> free_self{false};
  HSTREAM handle = 0;
};

DWORD BusyProc(HSTREAM handle, void* buffer, DWORD length, void* user) {
  auto* b = static_cast<Busy*>(user);
  b->inside.fetch_add(1);
  b->calls.fetch_add(1);
  std::memset(buffer, 0, length);
  // Frees the stream from inside its own procedure on exactly the third call.
  if (b->free_self.load() && b->calls.load() == 3) BASS_StreamFree(handle);
  // Work inside the procedure (not a wait): a free must outlast it.
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  b->inside.fetch_sub(1);
  return length;
}

class Unpaced : public Core {
 protected:
  void SetUp() override {
    Core::SetUp();
    // Turns TB_CONFIG_NOSOUND_UNPACED on for each test, and TearDown turns it off again.
    BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  }
  void TearDown() override { BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0); }
};

TEST_F(Unpaced, StreamFreeWhileTheProcedureRunsNeverDeadlocksAndNoCallFollows) {
  // 1000 rounds, so the free lands at different points of a running call.
  for (int i = 0; i < 1000; ++i) {
    Busy b;
    const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, BusyProc, &b);
    ASSERT_NE(s, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return b.calls.load() > 0; })) << "round " << i;
    ASSERT_TRUE(BASS_StreamFree(s));
    // StreamFree must wait for a call that is running, so no call may be inside once it returns.
    ASSERT_EQ(b.inside.load(), 0) << "a call still ran after the free returned, round " << i;
    const int after = b.calls.load();
    // Every 100th round waits for a full mixer cycle and checks that no call came after the free.
    if (i % 100 == 0) {
      audiotest::LetTheMixerGoRound();
      EXPECT_EQ(b.calls.load(), after) << "round " << i;
    }
  }
}

TEST_F(Unpaced, StreamFreedFromInsideItsOwnProcedure) {
  Busy b;
  b.free_self.store(true);
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, BusyProc, &b);
  b.handle = s;
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  // IsActive on the freed handle reports stopped, which ends the wait.
  ASSERT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED && b.calls.load() >= 3; }));
  // The error code left by that IsActive call shows the handle is gone.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  audiotest::LetTheMixerGoRound();
  // No call came after the one that freed the stream.
  EXPECT_EQ(b.calls.load(), 3);
}

// A ConstSource that holds its last block (gives nothing, a stall) until the gate opens.
struct GatedSource {
  ConstSource src;
  testenv::Gate last_block;
  std::atomic<bool> held{false};
};

DWORD GatedProc(HSTREAM handle, void* buffer, DWORD length, void* user) {
  auto* g = static_cast<GatedSource*>(user);
  // Holds once the remaining frames fit in the request. With 44100 stereo frames, that is a
  // request of at least 352800 bytes; until the gate opens, 0 is returned with no end flag.
  if (g->src.frames_left * 4 * g->src.chans <= static_cast<long>(length) && !g->last_block.IsOpen()) {
    g->held.store(true);
    return 0;
  }
  return ConstProc(handle, buffer, length, &g->src);
}

TEST_F(Unpaced, PlayingStreamEndsWithItsEndSyncAndStops) {
  GatedSource gated;
  gated.src.frames_left = 44100;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, GatedProc, &gated);
  SyncLog log;
  BASS_ChannelSetSync(s, BASS_SYNC_END, 0, LogSync, &log);
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return gated.held.load(); }));
  // A stalled stream keeps playing and gives no END notification.
  EXPECT_NE(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(log.count.load(), 0);
  gated.last_block.Open();
  ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 1; }));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
  // All 44100 frames played (44100*8 bytes) before the stream stopped.
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 44100u * 8);
  BASS_StreamFree(s);
}

TEST_F(Core, TransportStatesAndAttributes) {
  ConstSource src;
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, ConstProc, &src);
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(BASS_ChannelPause(s));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PAUSED);
  // Pausing a stream that is already paused fails.
  EXPECT_FALSE(BASS_ChannelPause(s));
  // Play resumes a paused stream.
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(BASS_ChannelStop(s));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);

  float v = 0;
  EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_FREQ, &v));
  EXPECT_FLOAT_EQ(v, 44100.0f);
  EXPECT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 55125.0f));
  EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_FREQ, &v));
  EXPECT_FLOAT_EQ(v, 55125.0f);
  EXPECT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 0.5f));
  EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_VOL, &v));
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_BUFFER, 1.0f));
  EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_BUFFER, &v));
  EXPECT_FLOAT_EQ(v, 1.0f);
  // A custom stream reports a bitrate of 0.
  EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_BITRATE, &v));
  EXPECT_FLOAT_EQ(v, 0.0f);
  EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_VBR, &v));
  // TEMPO is not an attribute of a plain stream, so setting it fails with BASS_ERROR_ILLTYPE.
  EXPECT_FALSE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_TEMPO, 10.0f));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  EXPECT_EQ(info.freq, 44100u);  // the stream's own rate, not the FREQ attribute
  BASS_StreamFree(s);
  // Port 1 on the loopback address is used as a target with nothing listening.
  EXPECT_EQ(BASS_StreamCreateURL("http://127.0.0.1:1/x", 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);  // nobody listens there
}

}  // namespace
