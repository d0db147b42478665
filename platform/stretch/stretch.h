// The Signalsmith kit: a high-quality time stretcher and pitch shifter that
// takes per-channel blocks of input and writes exactly the number of output
// frames asked for; their count relative to the input sets the time ratio.
// Backed by Rubber Band's R3 engine in real-time mode, whose output comes in
// bursts: a FIFO evens them out, and its fill is steered back to its target
// by a small change of the time ratio, so the long-run ratio is exact.
//
// Latency: L = InputLatency + OutputLatency output frames. A stream started
// (or reset) that is asked for L output frames from L x ratio input frames
// (ratio = input per output) and whose next output is then at input frame 0
// of what follows the priming input's start: the first L frames out are the
// latency and are thrown away.
// One stretcher is used by one thread at a time.
#pragma once

struct Stretcher;

Stretcher* StretchCreate();
void StretchDestroy(Stretcher* stretcher);
// Sets the stretcher up for that layout; block and interval are in frames at
// `sampleRate`. The cheaper layout (splitComputation) uses a single short
// window. False when refused (channels 1 to 8, rate 8000 to 192000).
bool StretchConfigure(Stretcher* stretcher, int sampleRate, int channels, int blockSamples, int intervalSamples,
                      bool splitComputation);
// Pitch shift for all later output. The tonality limit (a fraction of the
// sample rate, 0 = none) has no counterpart in this backend and is kept only.
void StretchSetTransposeSemitones(Stretcher* stretcher, float semitones, float tonalityLimit);
// Clears the history; the configuration and the transposition stay. A pitch
// moved off or back to none since the backend was built takes effect here:
// the backend keeps a changing pitch seamless only at a cost it is spared at
// no shift, and the latencies may change.
void StretchReset(Stretcher* stretcher);
int StretchInputLatency(const Stretcher* stretcher);
int StretchOutputLatency(const Stretcher* stretcher);
// Takes `inFrames` frames (per-channel pointers) and writes exactly
// `outFrames`; false without a configuration. Both counts may be 0.
bool StretchProcess(Stretcher* stretcher, const float* const* input, int inFrames, float* const* output,
                    int outFrames);
// End of input: writes what the stretcher still holds, up to `maxFrames`;
// the count written, 0 once everything is out. The next input needs a reset.
int StretchFlush(Stretcher* stretcher, float* const* output, int maxFrames);

// What the backend was last told (tests).
struct StretchState {
  int channels = 0;
  int blockSamples = 0;
  int intervalSamples = 0;
  bool splitComputation = false;
  float semitones = 0.0f;
  float tonalityLimit = 0.0f;
};
StretchState StretchGetState(const Stretcher* stretcher);
