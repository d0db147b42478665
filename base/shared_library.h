// Shared libraries opened by their sonames at run time instead of linked: a
// library that only some features need then costs the program's start
// nothing. A table of the library's functions is filled with dlsym.
#pragma once

#include <cstddef>
#include <string>

struct LibrarySymbol {
  const char* name;
  void* slot;  // where the function's address goes (a function pointer)
};

// Opens `soname` (left open for the life of the process) and fills every slot.
// False, with the reason in the log under `tag` (and in *error when given),
// when the library or one of the functions is missing; the slots are then
// unusable.
bool OpenLibrarySymbols(const char* soname, const LibrarySymbol* symbols, std::size_t count, const char* tag,
                        std::string* error = nullptr);

// For an X-macro list of a library's functions: a table member of each
// function's own type, and its entry for OpenLibrarySymbols.
#define TB_LIBRARY_SLOT(fn) decltype(&::fn) fn = nullptr;
#define TB_LIBRARY_ENTRY(fn) LibrarySymbol{#fn, &table.fn},

// Defines `const Table* name()`: the table of LIST's functions from `soname`,
// loaded at the first call (a call meanwhile on another thread waits for it);
// null when the library or one of its functions is missing.
#define TB_DEFINE_LIBRARY_TABLE(name, Table, LIST, soname, tag)                                       \
  const Table* name() {                                                                               \
    static const Table* loaded = [] {                                                                 \
      static Table table;                                                                             \
      const LibrarySymbol symbols[] = {LIST(TB_LIBRARY_ENTRY)};                                       \
      return OpenLibrarySymbols(soname, symbols, sizeof symbols / sizeof symbols[0], tag) ? &table   \
                                                                                          : nullptr;  \
    }();                                                                                              \
    return loaded;                                                                                    \
  }
