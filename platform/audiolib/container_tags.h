// Container tags (Vorbis comments, MP4, ASF, APE, RIFF INFO, a WAV's or
// AIFF's ID3v2 block) come from TagLib, which lives in a module of our own,
// libtallowbrine-taglib.so, opened at the first file read: TagLib is a large
// C++ library the program's start does not need. The module has this one
// C entry point.
#pragma once

#include <cstddef>

extern "C" {

// One tag block of the file: its kind (BASS_TAG_OGG, BASS_TAG_MP4, ...) and
// its bytes (a NUL-separated key=value list ending in an empty entry, or a
// raw ID3v2 block for BASS_TAG_ID3V2).
typedef void (*TbContainerTagSink)(void* context, unsigned kind, const char* data, std::size_t size);

// Reads the container tags of `path`, each block handed to `sink`; nothing
// for a file TagLib cannot open.
void tb_read_container_tags(const char* path, TbContainerTagSink sink, void* context);
}

#define TB_TAGLIB_MODULE "libtallowbrine-taglib.so"
