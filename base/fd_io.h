#pragma once

#include <cstddef>

// Writes all of data to fd, going on after short writes and EINTR; false at
// the first error (or a write that takes nothing), so a full disk shows.
bool WriteAllToFd(int fd, const char* data, std::size_t size);
