/*
 * Tries the module by its plain name first; if that fails, retries from lib/ in the executable's
 * directory, giving up when that path is unknown.
 */
#include "platform/audiolib/own_modules.h"

#include <string>

#include "platform/desktop/folders.h"

namespace audiolib {

bool OpenOwnModule(const char* file, const LibrarySymbol* symbols, std::size_t count) {
  if (OpenLibrarySymbols(file, symbols, count, "AUDIO")) return true;
  const std::string exe = desktop::ExecutablePath();
  if (exe.empty()) return false;
  const std::string path = exe.substr(0, exe.rfind('/') + 1) + "lib/" + file;
  return OpenLibrarySymbols(path.c_str(), symbols, count, "AUDIO");
}

}  // namespace audiolib
