// libarchive, loaded at run time the first time a package is unpacked:
// linked, it and what it brings (libxml2, ICU, ...) would be loaded at every
// start for the rare update. Its headers give the types only; the unpack
// calls it through the table LoadArchiveLibrary fills with dlsym.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "base/shared_library.h"

#define TB_ARCHIVE_FUNCTIONS(X)                                                                               \
  X(archive_read_new) X(archive_read_support_format_tar) X(archive_read_support_filter_gzip)                   \
  X(archive_read_open_filename) X(archive_read_next_header) X(archive_read_data_block) X(archive_read_free)    \
  X(archive_error_string) X(archive_entry_pathname) X(archive_entry_filetype) X(archive_entry_perm)            \
  X(archive_entry_symlink) X(archive_entry_hardlink) X(archive_entry_size) X(archive_entry_size_is_set)

struct ArchiveFunctions {
  TB_ARCHIVE_FUNCTIONS(TB_LIBRARY_SLOT)
};

// The first call loads (a call meanwhile on another thread waits for it);
// later calls return the same outcome at once. Null when the library or one
// of its functions is missing, the reason in *error.
const ArchiveFunctions* LoadArchiveLibrary(std::string* error);

// Test seam: the soname tried in place of the real one (empty: the real
// one). The outcome of an earlier load is forgotten, so the next unpack
// loads again.
void SetArchiveLibraryNameForTesting(const std::string& soname);
