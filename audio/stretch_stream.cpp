/*
 * Implements the output-stream side that the buffered engines share. Create frees any earlier
 * output and records the source, rate and channel count. It then lets the engine Start and builds
 * a float custom stream whose procedure, FillStreamBuffer, pulls from the FIFO on the mixing
 * thread. Every reading, setter, seek and the procedure itself take lock_, so none of them runs
 * during a Refill. Output streams are freed outside the lock, because freeing waits for a running
 * procedure, which needs the lock.
 */
#include "audio/stretch_stream.h"

#include <algorithm>

#include "platform/audiolib/bass.h"

void StretchStream::ReleaseStreams() {
  HSTREAM out = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    out = outputStream;
    outputStream = 0;
  }
  // Outside the lock: freeing waits for a stream procedure in progress,
  // which takes the lock itself. After this no procedure call starts.
  if (out) BASS_StreamFree(out);
  std::lock_guard<std::mutex> guard(lock_);
  sourceChannel = 0;
  DropKitState();
}

std::uint32_t StretchStream::Create(std::uint32_t source, float sampleRate) {
  // A stream left from an earlier Create goes first, outside the lock.
  ReleaseStreams();
  std::lock_guard<std::mutex> guard(lock_);
  sourceChannel = source;
  sampleRate_ = sampleRate;
  ended_ = false;
  BASS_CHANNELINFO info{};
  // A source whose info cannot be read, or that has no channels, fails before Start, so there is
  // no kit state to undo.
  if (!BASS_ChannelGetInfo(source, &info) || info.chans < 1) return 0;
  channels_ = static_cast<int>(info.chans);
  if (!Start()) return 0;
  // A rate below 1 after truncation makes no output stream, and StartFailed then undoes Start.
  const int rate = static_cast<int>(sampleRate);
  const HSTREAM out = rate > 0 ? BASS_StreamCreate(static_cast<DWORD>(rate), static_cast<DWORD>(channels_),
                                                   BASS_SAMPLE_FLOAT, &StretchStream::FillStreamBuffer, this)
                               : 0;
  if (!out) {
    StartFailed();
    return 0;
  }
  // Set only on success; after a failure it stays 0, as ReleaseStreams left it.
  outputStream = out;
  return out;
}

void StretchStream::Free() { ReleaseStreams(); }

void StretchStream::SetTempo(float percent) {
  std::lock_guard<std::mutex> guard(lock_);
  tempo_ = percent;
  ParameterChanged(Parameter::kTempo);
}

void StretchStream::SetPitch(float semitones) {
  std::lock_guard<std::mutex> guard(lock_);
  pitch_ = semitones;
  ParameterChanged(Parameter::kPitch);
}

void StretchStream::SetRate(float factor) {
  std::lock_guard<std::mutex> guard(lock_);
  rate_ = factor;
  ParameterChanged(Parameter::kRate);
}

float StretchStream::GetTempo() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tempo_;
}

float StretchStream::GetPitch() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pitch_;
}

float StretchStream::GetRate() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rate_;
}

bool StretchStream::IsActive() const {
  std::lock_guard<std::mutex> guard(lock_);
  return Running();
}

std::uint32_t StretchStream::GetSourceChannel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sourceChannel;
}

double StretchStream::GetLengthSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ChannelLengthSeconds(sourceChannel);
}

double StretchStream::GetPositionSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ChannelPositionSeconds(sourceChannel);
}

void StretchStream::SetPositionSeconds(double seconds) {
  HSTREAM out = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A seek without a source or a running kit is ignored.
    if (!sourceChannel || !Running()) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(sourceChannel, seconds);
    if (bytes != static_cast<QWORD>(-1)) BASS_ChannelSetPosition(sourceChannel, bytes, BASS_POS_BYTE | BASS_POS_FLUSH);
    // Frames from before the seek must not play, and an item that had ended must be able to go on,
    // so both are reset before Restart.
    outputFifo_.Clear();
    ended_ = false;
    Restart();
    out = outputStream;
  }
  // Drops what the output had mixed from before the seek, without starting
  // or pausing it; outside the lock, which the stream procedure takes.
  if (out) BASS_ChannelSetPosition(out, 0, BASS_POS_BYTE);
}

std::uint32_t StretchStream::FillStreamBuffer(std::uint32_t, void* buffer, std::uint32_t length, void* user) {
  if (!user) return BASS_STREAMPROC_END;
  auto* self = static_cast<StretchStream*>(user);
  std::lock_guard<std::mutex> guard(self->lock_);
  float* out = static_cast<float*>(buffer);
  // length is in bytes; for example, 8192 bytes is 2048 floats.
  const size_t wanted = length / sizeof(float);
  size_t written = 0;
  // Pops whatever the FIFO holds and calls Refill only when it is empty. The loop ends only when
  // Refill gives nothing and the FIFO is still empty, so a false Refill that still drained the
  // flushed tail keeps going.
  while (written < wanted) {
    if (self->outputFifo_.Size() > 0) {
      written += self->outputFifo_.Pop(out + written, wanted - written);
      continue;
    }
    if (!self->Refill() && self->outputFifo_.Size() == 0) break;
  }
  // A block that ran dry is padded: the mixer gets whole blocks.
  if (self->endMark_ == EndMark::kAfterLastBlock) {
    // Only a call that wrote nothing after the end reports the end alone. A partly filled last
    // block is padded and returned at full length.
    if (written == 0 && self->ended_) return BASS_STREAMPROC_END;
    std::fill(out + written, out + wanted, 0.0f);
    return length;
  }
  std::fill(out + written, out + wanted, 0.0f);
  // Here the end flag is ORed into the full padded length as soon as the item has ended and the
  // FIFO is empty.
  const bool over = self->ended_ && self->outputFifo_.Size() == 0;
  return static_cast<DWORD>(wanted * sizeof(float)) | (over ? BASS_STREAMPROC_END : 0u);
}
