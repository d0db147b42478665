// Opens of local files that their caller may give up: a file can hold FFmpeg
// for minutes (a tag of a hundred thousand frames), and the user has moved
// on long before.
#pragma once

#include <atomic>

namespace audiolib {

// The calling thread's next opens of local files (BASS_StreamCreateFile,
// BASS_MIDI_StreamCreateFile) give up once *cancel is raised, from any
// thread: FFmpeg stops at its next read and the open fails with
// BASS_ERROR_ENDED. nullptr ends it. The flag must outlive those opens.
// BASS_Free gives up every open of a local file on its way the same way.
void SetThreadOpenCancel(const std::atomic<bool>* cancel);

}  // namespace audiolib
