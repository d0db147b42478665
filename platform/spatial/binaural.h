// The binaural renderer behind the 3D engine, with the operations it calls: a
// context, an HRTF and binaural effects that render one mono block to the two
// ears. The HRTF is the set of head-related impulse responses that libmysofa
// ships (MIT KEMAR, a SOFA file), resampled to the output rate; an effect
// plays its block through the pair measured nearest the source's direction and
// convolves by uniformly partitioned FFT convolution (one frame per partition).
//
// Directions are unit vectors with -z ahead, +x right and +y up, as the 3D
// engine places its sources. Results are 0 or one of the error codes; no call
// throws. Creation and release belong to one thread at a time; an effect is
// applied on one thread at a time (the mixer's) and allocates nothing there.
#pragma once

#include <string>

namespace spatial {

struct Context;
struct Hrtf;
struct BinauralEffect;

struct Vector3 {
  float x;
  float y;
  float z;
};

enum SpatialResult : int {
  kSpatialOk = 0,
  kSpatialFailure = 1,
  kSpatialOutOfMemory = 2,
  kSpatialInitialization = 3,
};

// Called for warnings (level 1) and errors (level 2) with a short English text.
using SpatialLogCallback = void (*)(int level, const char* message);

int iplContextCreate(SpatialLogCallback log, Context** context);
void iplContextRelease(Context** context);

// Reads the HRTF file for this output rate and frame size (a frame size of
// 2 to 4096 frames). An effect keeps what it needs, so the HRTF may be
// released before its effects.
int iplHRTFCreate(Context* context, int sampleRate, int frameSize, Hrtf** hrtf);
void iplHRTFRelease(Hrtf** hrtf);

int iplBinauralEffectCreate(Context* context, int sampleRate, int frameSize, Hrtf* hrtf, BinauralEffect** effect);
void iplBinauralEffectRelease(BinauralEffect** effect);
// Forgets the input heard so far (a new item or a seek).
void iplBinauralEffectReset(BinauralEffect* effect);
// One frame of mono input -> one frame per ear. When the nearest measured
// direction changes, the block fades from the old pair to the new one.
void iplBinauralEffectApply(BinauralEffect* effect, Vector3 direction, const float* in, float* outLeft,
                            float* outRight);

// The file iplHRTFCreate reads.
inline constexpr const char* kDefaultHrtfFile = "/usr/share/libmysofa/default.sofa";
// Test seam: another file for iplHRTFCreate (empty restores the default).
void SetHrtfFileForTesting(const std::string& path);

}  // namespace spatial
