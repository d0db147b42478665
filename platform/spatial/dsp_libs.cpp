#include "platform/spatial/dsp_libs.h"

#include <iterator>

namespace spatial {

const KissFunctions* Kiss() {
  static const KissFunctions* loaded = [] {
    static KissFunctions table;
    const LibrarySymbol symbols[] = {TB_KISS_FUNCTIONS(TB_LIBRARY_ENTRY)};
    return OpenLibrarySymbols(TB_SONAME_KISSFFT, symbols, std::size(symbols), "AUDIO") ? &table : nullptr;
  }();
  return loaded;
}

const SamplerateFunctions* Samplerate() {
  static const SamplerateFunctions* loaded = [] {
    static SamplerateFunctions table;
    const LibrarySymbol symbols[] = {TB_SAMPLERATE_FUNCTIONS(TB_LIBRARY_ENTRY)};
    return OpenLibrarySymbols(TB_SONAME_SAMPLERATE, symbols, std::size(symbols), "AUDIO") ? &table : nullptr;
  }();
  return loaded;
}

}  // namespace spatial
