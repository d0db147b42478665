/*
 * Defines Kiss(), AvTx() and Samplerate(), each a table of the functions listed in the header,
 * loaded from its library's soname.
 */
#include "platform/spatial/dsp_libs.h"

namespace spatial {

TB_DEFINE_LIBRARY_TABLE(Kiss, KissFunctions, TB_KISS_FUNCTIONS, TB_SONAME_KISSFFT, "AUDIO")
TB_DEFINE_LIBRARY_TABLE(AvTx, AvTxFunctions, TB_AVTX_FUNCTIONS, TB_SONAME_AVUTIL, "AUDIO")
TB_DEFINE_LIBRARY_TABLE(Samplerate, SamplerateFunctions, TB_SAMPLERATE_FUNCTIONS, TB_SONAME_SAMPLERATE, "AUDIO")

}  // namespace spatial
