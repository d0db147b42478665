// The SoundTouch module: the C interface of time_stretch.h over one
// soundtouch::SoundTouch per stretcher.
#include "platform/audiolib/time_stretch.h"

#include <soundtouch/SoundTouch.h>

#include <new>

// Wraps one soundtouch::SoundTouch per stretcher behind a C interface with default visibility, so
// the module's functions can be looked up by name once it is loaded. A stretcher comes from
// tb_stretcher_new and goes back through tb_stretcher_free. Between those calls, the setters
// configure rate, channels, tempo, pitch and tuning, tb_stretcher_put feeds interleaved frames,
// and tb_stretcher_receive takes the processed ones out. Every call other than new needs a
// stretcher from tb_stretcher_new that has not been freed yet.
struct TbStretcher {
  soundtouch::SoundTouch st;
};

extern "C" {

// The nothrow new returns null when allocation fails, so the caller gets null rather than an
// exception crossing the C boundary.
__attribute__((visibility("default"))) TbStretcher* tb_stretcher_new(void) { return new (std::nothrow) TbStretcher; }
__attribute__((visibility("default"))) void tb_stretcher_free(TbStretcher* s) { delete s; }
__attribute__((visibility("default"))) void tb_stretcher_set_sample_rate(TbStretcher* s, unsigned rate) {
  s->st.setSampleRate(rate);
}
__attribute__((visibility("default"))) void tb_stretcher_set_channels(TbStretcher* s, unsigned channels) {
  s->st.setChannels(channels);
}
__attribute__((visibility("default"))) void tb_stretcher_set_tempo_change(TbStretcher* s, double percent) {
  s->st.setTempoChange(percent);
}
__attribute__((visibility("default"))) void tb_stretcher_set_pitch_semitones(TbStretcher* s, double semitones) {
  s->st.setPitchSemiTones(semitones);
}
__attribute__((visibility("default"))) void tb_stretcher_set_rate(TbStretcher* s, double rate) { s->st.setRate(rate); }
// Translates the module's setting ids to SoundTouch's. An unknown id returns 0 without reaching
// SoundTouch; otherwise the result is 1 only when SoundTouch accepts the value.
__attribute__((visibility("default"))) int tb_stretcher_set_setting(TbStretcher* s, int setting, int value) {
  int id = -1;
  switch (setting) {
    case TB_STRETCH_USE_AA_FILTER: id = SETTING_USE_AA_FILTER; break;
    case TB_STRETCH_AA_FILTER_LENGTH: id = SETTING_AA_FILTER_LENGTH; break;
    case TB_STRETCH_USE_QUICKSEEK: id = SETTING_USE_QUICKSEEK; break;
    case TB_STRETCH_SEQUENCE_MS: id = SETTING_SEQUENCE_MS; break;
    case TB_STRETCH_SEEKWINDOW_MS: id = SETTING_SEEKWINDOW_MS; break;
    case TB_STRETCH_OVERLAP_MS: id = SETTING_OVERLAP_MS; break;
    default: return 0;
  }
  return s->st.setSetting(id, value) ? 1 : 0;
}
__attribute__((visibility("default"))) void tb_stretcher_put(TbStretcher* s, const float* samples, unsigned frames) {
  s->st.putSamples(samples, frames);
}
__attribute__((visibility("default"))) unsigned tb_stretcher_receive(TbStretcher* s, float* out, unsigned frames) {
  return s->st.receiveSamples(out, frames);
}
__attribute__((visibility("default"))) unsigned tb_stretcher_frames_ready(TbStretcher* s) { return s->st.numSamples(); }
__attribute__((visibility("default"))) unsigned tb_stretcher_frames_unprocessed(TbStretcher* s) {
  return s->st.numUnprocessedSamples();
}
__attribute__((visibility("default"))) void tb_stretcher_flush(TbStretcher* s) { s->st.flush(); }
__attribute__((visibility("default"))) void tb_stretcher_clear(TbStretcher* s) { s->st.clear(); }
}
