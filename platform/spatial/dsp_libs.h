// KISS FFT and libsamplerate, opened at their first use (the binaural
// renderer, the convolution reverb and the Speedy engine need them; the
// program's start does not). Their headers give the types only.
#pragma once

#include <kiss_fftr.h>
#include <samplerate.h>

#include "base/shared_library.h"

namespace spatial {

#define TB_KISS_FUNCTIONS(X) X(kiss_fftr_alloc) X(kiss_fftr) X(kiss_fftri)
#define TB_SAMPLERATE_FUNCTIONS(X) X(src_new) X(src_delete) X(src_process) X(src_simple)

struct KissFunctions {
  TB_KISS_FUNCTIONS(TB_LIBRARY_SLOT)
};
struct SamplerateFunctions {
  TB_SAMPLERATE_FUNCTIONS(TB_LIBRARY_SLOT)
};

// The tables, loaded at the first call (a call meanwhile on another thread
// waits for it); null when the library or one of its functions is missing.
const KissFunctions* Kiss();
const SamplerateFunctions* Samplerate();

}  // namespace spatial
