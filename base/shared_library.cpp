/*
 * Opens a shared library by soname with dlopen and fills the caller's table of function pointers
 * with dlsym. It stops at the first missing function, logs every failure under the caller's tag,
 * and also hands back the reason when asked.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "base/log.h"

namespace {

bool Fail(const char* tag, std::string why, std::string* error) {
  LogLine(tag, why);
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

bool OpenLibrarySymbols(const char* soname, const LibrarySymbol* symbols, std::size_t count, const char* tag,
                        std::string* error) {
  // Clears any earlier error, so the dlerror after a failed dlopen reports this call's error.
  dlerror();
  void* module = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* e = dlerror();
    return Fail(tag, std::string("dlopen (\"") + soname + "\") failed: " + (e ? e : "unknown error"), error);
  }
  for (std::size_t i = 0; i < count; ++i) {
    void* address = dlsym(module, symbols[i].name);
    if (!address) return Fail(tag, std::string("dlsym (\"") + symbols[i].name + "\") failed in " + soname, error);
    // A function pointer, written as the bytes dlsym gave.
    std::memcpy(symbols[i].slot, &address, sizeof address);
  }
  return true;
}
