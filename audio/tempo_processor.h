// The time-stretch engine behind every audio item: it takes the decoding
// stream (the source) and gives the output stream that plays, and answers for
// tempo, pitch, length, position and seeking of the item. One engine is
// current at a time and is replaced for every opened item.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TempoProcessor {
 public:
  virtual ~TempoProcessor() = default;

  // Takes the source and builds the output stream; 0 on failure.
  virtual std::uint32_t Create(std::uint32_t source, float sampleRate) = 0;
  // Frees the output stream and forgets the source; the engine can Create again.
  virtual void Free() = 0;
  // Tempo change in percent (0 = unchanged speed); applied at once to a running stream.
  virtual void SetTempo(float percent) = 0;
  // Pitch shift in semitones.
  virtual void SetPitch(float semitones) = 0;
  // Speed factor.
  virtual void SetRate(float factor) = 0;
  virtual float GetTempo() const = 0;
  virtual float GetPitch() const = 0;
  virtual float GetRate() const = 0;
  // True while the engine holds a running stream.
  virtual bool IsActive() const = 0;
  // 0 SoundTouch, 1 Speedy, 2 Signalsmith. Type 0 means the output stream owns
  // the source and frees it with itself; with 1 and 2 the caller keeps it.
  virtual int GetType() const = 0;
  // Item length and position in seconds; 0 without a stream or when unknown.
  virtual double GetLengthSeconds() const = 0;
  virtual double GetPositionSeconds() const = 0;
  virtual void SetPositionSeconds(double seconds) = 0;
  virtual std::uint32_t GetSourceChannel() const = 0;

 protected:
  std::uint32_t sourceChannel = 0;
  std::uint32_t outputStream = 0;
};

enum : int {
  kTempoEngineSoundTouch = 0,
  kTempoEngineSpeedy = 1,
  kTempoEngineSignalsmith = 2,
};

// A new engine of that type, owned by the caller; unknown types give SoundTouch.
// A channel's length and position in seconds, for the engines' readings: 0
// without a channel or when the layer cannot tell.
double ChannelLengthSeconds(std::uint32_t channel);
double ChannelPositionSeconds(std::uint32_t channel);

std::unique_ptr<TempoProcessor> CreateTempoProcessor(int type);
// Stores 0, 1 or 2 (any other value stores 0) for the next engine GetTempoProcessor makes.
void SetTempoEngineType(int type);
int GetTempoEngineType();
// The current engine; when there is none, one of the stored type is made current.
TempoProcessor* GetTempoProcessor();
// Frees and destroys the current engine; nothing when there is none.
void ReleaseTempoProcessor();

// Test seam: replaces CreateTempoProcessor's choice (null restores it).
using TempoEngineFactory = std::function<std::unique_ptr<TempoProcessor>(int type)>;
void SetTempoEngineFactoryForTesting(TempoEngineFactory factory);
