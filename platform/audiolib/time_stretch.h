// SoundTouch's time-stretcher lives in a module of our own,
// libtallowbrine-soundtouch.so, opened when the first tempo stream is made:
// the program's start does not need it (nor the vector maths library it
// brings). The module has this C interface; samples are interleaved floats.
#pragma once

extern "C" {

typedef struct TbStretcher TbStretcher;

// What tb_stretcher_set_setting sets (SoundTouch's settings of those names).
enum TbStretchSetting {
  TB_STRETCH_USE_AA_FILTER,
  TB_STRETCH_AA_FILTER_LENGTH,
  TB_STRETCH_USE_QUICKSEEK,
  TB_STRETCH_SEQUENCE_MS,
  TB_STRETCH_SEEKWINDOW_MS,
  TB_STRETCH_OVERLAP_MS,
};

TbStretcher* tb_stretcher_new(void);
void tb_stretcher_free(TbStretcher* s);
void tb_stretcher_set_sample_rate(TbStretcher* s, unsigned rate);
void tb_stretcher_set_channels(TbStretcher* s, unsigned channels);
// Percent change of tempo; semitones of pitch; a playback rate factor.
void tb_stretcher_set_tempo_change(TbStretcher* s, double percent);
void tb_stretcher_set_pitch_semitones(TbStretcher* s, double semitones);
void tb_stretcher_set_rate(TbStretcher* s, double rate);
// False for an unknown setting or a value SoundTouch refuses.
int tb_stretcher_set_setting(TbStretcher* s, int setting, int value);
void tb_stretcher_put(TbStretcher* s, const float* samples, unsigned frames);
// Frames written to `out` (at most `frames`).
unsigned tb_stretcher_receive(TbStretcher* s, float* out, unsigned frames);
unsigned tb_stretcher_frames_ready(TbStretcher* s);
unsigned tb_stretcher_frames_unprocessed(TbStretcher* s);
void tb_stretcher_flush(TbStretcher* s);
void tb_stretcher_clear(TbStretcher* s);
}

#define TB_SOUNDTOUCH_MODULE "libtallowbrine-soundtouch.so"
