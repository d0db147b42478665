// KISS FFT, libsamplerate and FFmpeg's transforms, opened at their first
// use (the binaural renderer, the convolution reverb, centre cancel and the
// Speedy engine need them; the program's start does not). Their headers give
// the types only.
#pragma once

#include <kiss_fft.h>
#include <kiss_fftr.h>
#include <samplerate.h>
extern "C" {
#include <libavutil/tx.h>
}

#include "base/shared_library.h"

namespace spatial {

#define TB_KISS_FUNCTIONS(X) X(kiss_fftr_alloc) X(kiss_fftr) X(kiss_fftri) X(kiss_fft_alloc) X(kiss_fft)
#define TB_AVTX_FUNCTIONS(X) X(av_tx_init) X(av_tx_uninit)
#define TB_SAMPLERATE_FUNCTIONS(X) X(src_new) X(src_delete) X(src_process) X(src_simple)

struct KissFunctions {
  TB_KISS_FUNCTIONS(TB_LIBRARY_SLOT)
};
struct AvTxFunctions {
  TB_AVTX_FUNCTIONS(TB_LIBRARY_SLOT)
};
struct SamplerateFunctions {
  TB_SAMPLERATE_FUNCTIONS(TB_LIBRARY_SLOT)
};

// The tables, loaded at the first call (a call meanwhile on another thread
// waits for it); null when the library or one of its functions is missing.
const KissFunctions* Kiss();
const AvTxFunctions* AvTx();
const SamplerateFunctions* Samplerate();

}  // namespace spatial
