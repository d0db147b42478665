// Texts a playing item carries: container tag lists, the raw ID3v2 block, the
// ID3v1 record, and for network streams the ICY and HTTP headers and the
// in-stream metadata. Every text is UTF-8. The parsers work on byte buffers
// and never read outside them; the channel functions fetch the lists from
// the audio layer afresh at each call (user-interface thread only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The tag texts of one channel as the audio layer holds them; they stay
// valid while the channel exists. A missing kind is null / empty.
struct TagSources {
  // Key=value lists: NUL-terminated strings ended by an empty one.
  const char* ogg = nullptr;
  const char* ape = nullptr;
  const char* mp4 = nullptr;
  const char* wma = nullptr;
  const char* riff_info = nullptr;
  const char* mf = nullptr;
  std::string_view id3v2;  // the raw block from its "ID3", bounded by the bytes held
  std::string_view id3v1;  // the 128-byte record, or empty
  // Header lists: NUL-terminated strings (each may hold several lines).
  const char* icy = nullptr;
  const char* http = nullptr;
  const char* meta = nullptr;  // one NUL-terminated name='value'; text
};

// The sources of a channel; channel 0 gives none.
TagSources FetchTagSources(std::uint32_t channel);

// --- key=value and header lists ---------------------------------------------

// Value of the first entry name= (name compared without regard to ASCII
// case; "TITLESORT=" is no "TITLE" entry). Empty when absent or null.
std::string FindKeyValueTag(const char* list, const char* name);
// Value of the first line name: of a header list, leading spaces skipped, up
// to CR, LF or the end of its string. Empty when absent or null.
std::string GetHeaderField(const char* headers, const char* name);
// Like GetHeaderField; *found tells a present but empty line from none.
std::string GetHeaderField(const char* headers, const char* name, bool* found);

// --- in-stream metadata and stream titles -------------------------------------

std::string GetStreamMetaField(std::string_view meta, std::string_view name);
void SplitStreamTitle(std::string_view streamTitle, std::string* artist, std::string* title);
void ParseStreamTitleAttributes(std::string_view streamTitle, std::string* artist, std::string* title);

// --- ID3v2 ----------------------------------------------------------------------

// Where the frames of a block lie. tag_end never passes the bytes held.
struct Id3v2Layout {
  int major = 0;
  std::size_t frames_begin = 0;
  std::size_t tag_end = 0;
};
// False when the block does not start with a 10-byte "ID3" header.
bool ParseId3v2Layout(std::string_view block, Id3v2Layout* layout);

struct Id3v2Frame {
  std::string_view id;  // four bytes
  std::string_view body;
};
// Frames from *offset (start with layout.frames_begin): false at padding, a
// zero size or a frame passing end. Sizes are syncsafe from major version 4.
bool NextId3v2Frame(std::string_view block, std::size_t end, int major, std::size_t* offset, Id3v2Frame* frame);

std::string DecodeId3TextFrame(const unsigned char* body, std::size_t length);
std::string DecodeId3TextFrame(std::string_view body);
// The comment text of a "COMM" body; empty when its description has no terminator.
std::string DecodeId3CommentFrame(std::string_view body);
// Decoded text of the first frame with that id (exact comparison).
std::string ReadId3v2TextFrame(std::string_view block, const char* frameId);

// UTF-16 units (big- or little-endian bytes) up to the first zero unit, as UTF-8.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);
// ISO-8859-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// --- ID3v1 ----------------------------------------------------------------------

// True for a 128-byte record starting with "TAG".
bool IsId3v1Record(std::string_view record);
// A text field: up to its first zero byte or its width, trailing spaces and
// zero bytes dropped. Empty for a record that is not one.
std::string Id3v1Field(std::string_view record, std::size_t offset, std::size_t width);
// ID3v1.1 track number (byte 125 is 0 and byte 126 is not), else 0.
int Id3v1Track(std::string_view record);
// The comment field, 28 bytes in the ID3v1.1 form, else 30.
std::string Id3v1Comment(std::string_view record);
// The genre byte, -1 without a record.
int Id3v1Genre(std::string_view record);

// The standard list of 80 genre names and its first 20; null outside.
const char* Id3v1GenreName(int index);
const char* Id3v1ShortGenreName(int index);

// --- lookups on a channel's sources -------------------------------------------------

std::string GetTag(const TagSources& tags, const char* name);
std::string GetStationName(const TagSources& tags);
int GetIcyBitrate(const TagSources& tags);
std::string GetStreamTitle(const TagSources& tags);

std::string GetTag(std::uint32_t channel, const char* name);
std::string GetStationName(std::uint32_t channel);
int GetIcyBitrate(std::uint32_t channel);
std::string GetStreamTitle(std::uint32_t channel);
