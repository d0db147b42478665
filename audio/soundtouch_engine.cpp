/*
 * Wraps the audio layer's tempo stream around a source channel and mirrors its tempo, pitch and
 * rate in members. Each setter always stores its value but passes it on only while a stream
 * exists, so values set before Create are applied by Create's final attribute calls. Length,
 * position and seeking all go through the output stream rather than the source.
 */
#include "audio/soundtouch_engine.h"

#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {
float Flag(bool on) { return on ? 1.0f : 0.0f; }
}  // namespace

SoundTouchProcessor::~SoundTouchProcessor() {
  if (outputStream) BASS_StreamFree(outputStream);
}

// Returns the new stream handle, or 0 when the tempo stream can't be made, in which case no
// attribute is set.
std::uint32_t SoundTouchProcessor::Create(std::uint32_t source, float sampleRate) {
  sourceChannel = source;
  sampleRate_ = sampleRate;
  outputStream = BASS_FX_TempoCreate(source, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
  if (!outputStream) return 0;
  // Refused values leave the stream's defaults in force, so results are not checked.
  const SoundTouchSettings& st = Settings.SoundTouch;
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, Flag(st.AntiAliasFilter));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, static_cast<float>(st.AAFilterLength));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, Flag(st.QuickAlgorithm));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, static_cast<float>(st.SequenceMs));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, static_cast<float>(st.SeekWindowMs));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, static_cast<float>(st.OverlapMs));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, Flag(st.PreventClick));
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO, tempo_);
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_PITCH, pitch_);
  // The frequency attribute takes a sample rate in Hz, so the rate factor is scaled by the
  // source's rate: factor 1.25 at 44100 Hz asks for 55125 Hz.
  BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_FREQ, rate_ * sampleRate_);
  return outputStream;
}

void SoundTouchProcessor::Free() {
  // The handle may already be gone (the player frees the output first); the
  // layer then just reports a stale handle.
  if (outputStream) BASS_StreamFree(outputStream);
  // Both handles are cleared so IsActive reports false and later setters only store their values.
  outputStream = 0;
  sourceChannel = 0;
}

void SoundTouchProcessor::SetTempo(float percent) {
  tempo_ = percent;
  if (outputStream) BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO, tempo_);
}

void SoundTouchProcessor::SetPitch(float semitones) {
  pitch_ = semitones;
  if (outputStream) BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_PITCH, pitch_);
}

void SoundTouchProcessor::SetRate(float factor) {
  rate_ = factor;
  if (outputStream) BASS_ChannelSetAttribute(outputStream, BASS_ATTRIB_TEMPO_FREQ, rate_ * sampleRate_);
}

double SoundTouchProcessor::GetLengthSeconds() const { return ChannelLengthSeconds(outputStream); }

double SoundTouchProcessor::GetPositionSeconds() const { return ChannelPositionSeconds(outputStream); }

void SoundTouchProcessor::SetPositionSeconds(double seconds) {
  if (!outputStream) return;
  // The byte position is that of the output stream; the flush flag drops what was already buffered
  // so playback resumes at the new spot.
  const QWORD bytes = BASS_ChannelSeconds2Bytes(outputStream, seconds);
  BASS_ChannelSetPosition(outputStream, bytes, BASS_POS_BYTE | BASS_POS_FLUSH);
}
