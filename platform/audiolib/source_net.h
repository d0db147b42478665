// Network streams of the audio library: a reader thread on the program's HTTP
// client feeds FFmpeg through an I/O context of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audiolib/bass.h"

namespace audiolib {

// Opens an http:// or https:// stream (BASS_STREAM_DECODE, BASS_STREAM_BLOCK
// and BASS_STREAM_AUTOFREE are honoured); 0 with the error code set.
HSTREAM CreateUrlStream(const char* url, DWORD flags);

// What the calling thread's last URL open met beyond its error code, so the
// player can name the cause; all empty after an open that succeeded.
struct UrlOpenCause {
  long httpStatus = 0;       // the server refused with this status (400 and more)
  bool notAudio = false;     // an answer came, and it held no audio FFmpeg reads (a web page, a feed)
  bool certificate = false;  // the server's certificate was not trusted
};
UrlOpenCause LastUrlOpenCause();

// Ends every open still on its way: each fails at once with BASS_ERROR_INIT.
// BASS_Free calls it, after which no new open starts.
void AbortUrlOpens();

// Test seam: the bytes of an item of known length kept in memory before the
// rest goes to a temporary file (0 restores the default).
void SetNetMemoryLimitForTesting(size_t bytes);
// Test seam: the largest item of known length kept whole for seeking
// (0 restores the default of 2 GiB).
void SetNetKeepLimitForTesting(uint64_t bytes);
// Test seam: the room the temporary folder's file system offers beyond its
// margin, in place of what it reports (0 restores the real figure), so a
// test does not depend on the machine's free disk space.
void SetNetDiskRoomForTesting(uint64_t bytes);
// Test seam: how far past the downloaded bytes a seek waits for them instead
// of asking the server again from there (0 restores the default).
void SetNetSeekAheadForTesting(uint64_t bytes);
// Test seam: the bound on a whole open, from the request to the first
// decodable audio (0 restores the default of 15 s).
void SetNetOpenDeadlineForTesting(uint32_t ms);

}  // namespace audiolib
