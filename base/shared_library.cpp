#include "base/shared_library.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "base/log.h"

bool OpenLibrarySymbols(const char* soname, const LibrarySymbol* symbols, std::size_t count, const char* tag) {
  dlerror();
  void* module = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* e = dlerror();
    LogLine(tag, std::string("dlopen (\"") + soname + "\") failed: " + (e ? e : "unknown error"));
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    void* address = dlsym(module, symbols[i].name);
    if (!address) {
      LogLine(tag, std::string("dlsym (\"") + symbols[i].name + "\") failed in " + soname);
      return false;
    }
    // A function pointer, written as the bytes dlsym gave.
    std::memcpy(symbols[i].slot, &address, sizeof address);
  }
  return true;
}
