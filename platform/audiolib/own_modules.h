// Our own modules live in lib/ beside the program.
#pragma once

#include <cstddef>

#include "base/shared_library.h"

namespace audiolib {

// Opens module `file` and fills the slots: through the run path, else (a
// sanitizer's dlopen wrapper searches a run path of its own) from lib/ beside
// the executable. False, with the reason in the log, when it cannot.
bool OpenOwnModule(const char* file, const LibrarySymbol* symbols, std::size_t count);

}  // namespace audiolib
