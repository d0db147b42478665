// The Speedy kit: a speed-up for speech on top of a Sonic stream. With the
// nonlinear factor set, each short stretch of sound gets its own speed from
// how much its spectrum changes: steady sounds (vowels, held tones, pauses)
// go faster, changing ones (consonants, onsets) keep more of their length,
// and over every analysis window the mean speed is the one asked for.
// Without the factor the speed-up is Sonic's uniform one.
//
// Samples are interleaved floats; counts are frames. One stream is used by
// one thread at a time.
#pragma once

struct SpeedyStream;

// A stream for that rate (8000 to 192000 Hz) and channel count (1 to 8);
// nullptr when refused.
SpeedyStream* SpeedyCreateStream(int sampleRate, int channels);
void SpeedyDestroyStream(SpeedyStream* stream);
// 0 = uniform speed-up; 1 = full nonlinear speed-up (values between blend).
void SpeedySetNonlinearFactor(SpeedyStream* stream, float factor);
float SpeedyGetNonlinearFactor(const SpeedyStream* stream);
// Mean speed: output comes that many times faster than real time.
void SpeedySetSpeed(SpeedyStream* stream, float speed);
float SpeedyGetSpeed(const SpeedyStream* stream);
// Pitch factor, held to 0.05..20 as Sonic holds it.
void SpeedySetPitch(SpeedyStream* stream, float pitch);
float SpeedyGetPitch(const SpeedyStream* stream);
// Takes `frames` frames; false when the stream refuses them.
bool SpeedyWriteFloat(SpeedyStream* stream, const float* samples, int frames);
// Everything written so far becomes readable (end of input).
bool SpeedyFlush(SpeedyStream* stream);
// Up to `maxFrames` frames into `out`; the count written, 0 when none is ready.
int SpeedyReadFloat(SpeedyStream* stream, float* out, int maxFrames);
// Frames written that the stream still holds before Sonic (its analysis look-ahead).
int SpeedyPendingFrames(const SpeedyStream* stream);
