// Shared fixtures of the audio library tests: the library started on the
// no-sound device for the whole process, and media made with ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audiolib/bass.h"

namespace audiotest {

// Starts the library once per test process (device 0, 44100 Hz).
void EnsureInit();
// Runs ffmpeg with the given arguments, writing `path`; true on success.
bool Ffmpeg(const std::string& args, const std::string& path);
// A stereo 44.1 kHz sine of `seconds` at `freq` Hz in a fresh folder, as WAV.
std::string MakeToneWav(double seconds, double freq, const std::string& name = "tone.wav");
// Decodes a whole decoding stream to interleaved float; frames read returned.
std::vector<float> DecodeAll(HSTREAM stream, int chans);
// Frame count of a file decoded back by the ffmpeg command line; -1 on failure.
long long FfmpegFrames(const std::string& path);
// The strongest frequency of a mono signal (zero-crossing based, for tones).
double DominantFrequency(const std::vector<float>& interleaved, int chans, int rate);
// Every mixing step begun before this call has ended when it returns: a
// witness stream started now has been pulled twice more since its first block.
void LetTheMixerGoRound();

}  // namespace audiotest
