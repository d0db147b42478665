/*
 * Holds one fixed table that maps lower-case extensions to bit sets of uses, and every query scans
 * it in table order. HasMediaUse matches an extension against it without regard to case, for rows
 * sharing any requested bit. MediaExtensionsFor lists a column as UTF-8. Each Is... helper picks a
 * single column.
 */
#include "core/media_extensions.h"

#include "base/text.h"

namespace {

// Audio rows are found by scans and registered; video rows open in the video engine, are taken
// from the clipboard and are registered.
constexpr unsigned kAudio = kMediaScanned | kMediaRegistered;
constexpr unsigned kVideo = kMediaClipboardVideo | kMediaVideoEngine | kMediaRegistered;

// In the order the registration claims them.
constexpr MediaExtension kTable[] = {
    {L".mp3", kAudio},
    {L".mp2", kMediaRegistered},
    {L".mp1", kMediaRegistered},
    {L".wav", kAudio},
    {L".ogg", kAudio},
    {L".oga", kAudio},
    {L".aiff", kAudio},
    {L".aif", kMediaRegistered},
    {L".flac", kAudio},
    {L".aac", kAudio},
    {L".m4a", kAudio},
    {L".m4b", kAudio},
    {L".m4r", kMediaRegistered},
    // The audio engine plays these two; the clipboard takes them as video.
    {L".mp4", kMediaClipboardVideo | kMediaRegistered},
    {L".wma", kAudio},
    {L".wmv", kMediaClipboardVideo | kMediaRegistered},
    {L".opus", kAudio},
    {L".wv", kAudio},
    {L".ape", kAudio},
    {L".alac", kMediaRegistered},
    {L".mid", kAudio | kMediaMidi},
    {L".midi", kAudio | kMediaMidi},
    {L".rmi", kMediaMidi | kMediaRegistered},
    {L".kar", kMediaMidi | kMediaRegistered},
    {L".dff", kAudio},
    {L".dsf", kAudio},
    {L".cda", kMediaRegistered},
    {L".mod", kMediaRegistered},
    {L".s3m", kMediaRegistered},
    {L".xm", kMediaRegistered},
    {L".it", kMediaRegistered},
    {L".mtm", kMediaRegistered},
    {L".umx", kMediaRegistered},
    {L".m3u", kMediaPlaylist | kMediaRegistered},
    {L".m3u8", kMediaPlaylist | kMediaRegistered},
    {L".pls", kMediaPlaylist | kMediaRegistered},
    {L".mkv", kVideo},
    {L".avi", kVideo},
    {L".mov", kVideo},
    {L".webm", kVideo},
    {L".flv", kVideo},
    {L".ts", kVideo},
    {L".m2ts", kVideo},
    {L".vob", kVideo},
    {L".ogv", kVideo},
    {L".3gp", kVideo},
    {L".mpg", kVideo},
    {L".mpeg", kVideo},
    {L".m4v", kVideo},
    {L".divx", kMediaClipboardVideo | kMediaVideoEngine},
    {L".rmvb", kMediaClipboardVideo | kMediaVideoEngine},
};

}  // namespace

std::span<const MediaExtension> MediaExtensions() { return kTable; }

// Any overlap of bits is enough: ".MP4" with kMediaClipboardVideo is true, with kMediaScanned
// false. An extension that is not in the table is false.
bool HasMediaUse(std::wstring_view extension, unsigned uses) {
  for (const MediaExtension& row : kTable)
    if ((row.uses & uses) && EqualsNoCase(extension, row.extension)) return true;
  return false;
}

// A row is taken when any bit of `use` is set, so a combined mask lists the union, with each
// extension once.
std::vector<std::string> MediaExtensionsFor(unsigned use) {
  std::vector<std::string> out;
  for (const MediaExtension& row : kTable)
    if (row.uses & use) out.push_back(WideToUtf8(row.extension));
  return out;
}

bool IsAudioExtension(std::wstring_view extension) { return HasMediaUse(extension, kMediaScanned); }

// Asks the clipboard column, so .mp4 and .wmv count as video here even though kMediaVideoEngine is
// not set for them.
bool IsVideoExtension(std::wstring_view extension) { return HasMediaUse(extension, kMediaClipboardVideo); }

bool IsPlaylistFile(std::wstring_view path) { return HasMediaUse(PathExtension(path), kMediaPlaylist); }
