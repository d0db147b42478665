/*
 * Chooses and holds the one current engine. A test factory is asked first, and the type then picks
 * Speedy, Signalsmith or SoundTouch. GetTempoProcessor makes the current engine lazily from the
 * stored type. ReleaseTempoProcessor empties the global before calling Free. Channel lengths and
 * positions are also turned into seconds here.
 */
#include "audio/tempo_processor.h"

#include "audio/signalsmith_engine.h"
#include "audio/soundtouch_engine.h"
#include "audio/speedy_engine.h"
#include "platform/audiolib/bass.h"

namespace {

int g_engine_type = kTempoEngineSoundTouch;
std::unique_ptr<TempoProcessor> g_current;
TempoEngineFactory g_factory;

}  // namespace

std::unique_ptr<TempoProcessor> CreateTempoProcessor(int type) {
  if (g_factory) {
    std::unique_ptr<TempoProcessor> engine = g_factory(type);
    // A factory that returns null falls through to the built-in choice.
    if (engine) return engine;
  }
  if (type == kTempoEngineSpeedy) return std::make_unique<SpeedyProcessor>();
  if (type == kTempoEngineSignalsmith) return std::make_unique<SignalsmithProcessor>();
  return std::make_unique<SoundTouchProcessor>();
}

void SetTempoEngineType(int type) {
  g_engine_type = (type == kTempoEngineSpeedy || type == kTempoEngineSignalsmith) ? type : kTempoEngineSoundTouch;
}

int GetTempoEngineType() { return g_engine_type; }

TempoProcessor* GetTempoProcessor() {
  if (!g_current) g_current = CreateTempoProcessor(g_engine_type);
  return g_current.get();
}

void ReleaseTempoProcessor() {
  if (!g_current) return;
  // g_current is already empty while Free runs. The engine is destroyed when the local pointer
  // leaves scope.
  std::unique_ptr<TempoProcessor> engine = std::move(g_current);
  engine->Free();
}

void SetTempoEngineFactoryForTesting(TempoEngineFactory factory) { g_factory = std::move(factory); }

namespace {

double SecondsOf(DWORD channel, QWORD bytes) {
  // -1 is the layer's error value. A negative result also reads as 0.
  if (!channel || bytes == static_cast<QWORD>(-1)) return 0.0;
  const double seconds = BASS_ChannelBytes2Seconds(channel, bytes);
  return seconds > 0.0 ? seconds : 0.0;
}

}  // namespace

double ChannelLengthSeconds(std::uint32_t channel) {
  return channel ? SecondsOf(channel, BASS_ChannelGetLength(channel, BASS_POS_BYTE)) : 0.0;
}

double ChannelPositionSeconds(std::uint32_t channel) {
  return channel ? SecondsOf(channel, BASS_ChannelGetPosition(channel, BASS_POS_BYTE)) : 0.0;
}
