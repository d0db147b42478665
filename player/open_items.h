// Opening one item: a local file or MIDI file through the audio engine (a
// decoding stream, the source, played through the current tempo engine), a
// network stream, or a video file through the video engine. The old item is
// freed first; failures are reported in message boxes unless silent.
// User-interface thread only, except the sync procedures.
#pragma once

#include <cstdint>
#include <string>

// silent: a failure to open is not reported (PlayTrack passes it for a
// playlist of two or more entries, so it can go on with the next one).
// autoplay false opens the item without starting it.
bool PlayFile(const std::wstring& path, bool silent = false, bool autoplay = true);
// Only http:// and https:// are accepted (that refusal is always shown).
bool PlayUrl(const std::wstring& url, bool silent, bool autoplay = true);

// Extension tests, case-insensitive on the text from the last ".".
bool HasVideoExtension(const std::wstring& path);
bool IsMidiFile(const std::wstring& path);

// The reason texts of a failed open by error code (English keys, translated
// when shown).
const char* FileOpenErrorKey(int code);
const char* UrlOpenErrorKey(int code);
// The full message box texts.
std::wstring FileOpenErrorText(const std::wstring& path, int code);
std::wstring UrlOpenErrorText(const std::wstring& url, int code);

// Stops a running recording (spoken, as R stops it), then frees the output
// stream (its end sync and effects first), the source (its stream-title and
// download syncs first) and forgets the tag channel.
void FreeCurrentStreams();

// Volume and mute onto what plays: the effects chain's volume stage when
// there is one (and LegacyVolume is off), else the output's volume attribute.
void ApplyVolumeToOutput();

// The end notification reads auto-advance and repeat on the audio layer's
// thread: they are mirrored here. Call after changing either setting.
void SyncEndOfTrackSettings();
// The lParam the end of an item posts with command 204: 1 when neither
// auto-advance nor a repeat mode is on (the next entry is selected, not played).
std::intptr_t EndOfTrackLParam();

// Sync procedures (audio layer's notification thread): they only post.
void EndSyncProc(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);
void MetaSyncProc(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);
void DownloadCompleteSyncProc(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);
