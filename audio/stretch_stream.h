// What the two buffered tempo engines (Speedy and Signalsmith) share: a custom
// output stream whose procedure hands on frames from a FIFO that the engine
// refills from the source, one lock that the procedure takes too, the
// readings, the parameters, and the skeleton of Create, Free and seeking.
// An engine adds only its kit: how it starts, refills, restarts after a seek
// and takes a new parameter. It only reads from the source: the caller keeps it.
#pragma once

#include <mutex>

#include "audio/sample_ring.h"
#include "audio/tempo_processor.h"

class StretchStream : public TempoProcessor {
 public:
  std::uint32_t Create(std::uint32_t source, float sampleRate) override;
  void Free() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float factor) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  bool IsActive() const override;
  double GetLengthSeconds() const override;
  double GetPositionSeconds() const override;
  void SetPositionSeconds(double seconds) override;
  std::uint32_t GetSourceChannel() const override;

 protected:
  // How the output tells its end once the FIFO runs dry for good: with the
  // padded block that ran dry, or with an empty call after it.
  enum class EndMark { kWithLastBlock, kAfterLastBlock };
  enum class Parameter { kTempo, kPitch, kRate };

  explicit StretchStream(EndMark endMark) : endMark_(endMark) {}

  // Frees the output stream (outside the lock, as freeing waits for the
  // procedure), then forgets the source and calls DropKitState. An engine's
  // destructor calls it first: the procedure calls the engine's Refill.
  void ReleaseStreams();

  // The kit's part; every one runs under lock_.
  // Create, once the source and its channels are known: false fails it.
  virtual bool Start() = 0;
  // Create found no output stream after Start.
  virtual void StartFailed() = 0;
  // After the output stream is gone.
  virtual void DropKitState() = 0;
  // The engine has a running kit: IsActive, and a seek is taken.
  virtual bool Running() const = 0;
  // More into outputFifo_; false when nothing more came (ended_ may be set).
  virtual bool Refill() = 0;
  // After a seek moved the source, emptied the FIFO and cleared ended_.
  virtual void Restart() = 0;
  virtual void ParameterChanged(Parameter which) = 0;

  mutable std::mutex lock_;
  float sampleRate_ = 44100.0f;
  int channels_ = 2;
  float tempo_ = 0.0f;
  float pitch_ = 0.0f;
  float rate_ = 1.0f;
  bool ended_ = false;  // nothing more will come from the kit
  SampleRing outputFifo_;

 private:
  // The output stream's procedure (mixing thread).
  static std::uint32_t FillStreamBuffer(std::uint32_t handle, void* buffer, std::uint32_t length, void* user);

  const EndMark endMark_;
};
