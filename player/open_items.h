// Opening one item: a local file or MIDI file through the audio engine (a
// decoding stream, the source, played through the current tempo engine), a
// network stream, or a video file through the video engine. The old item is
// freed first; failures are reported in message boxes unless silent.
// User-interface thread only, except the sync procedures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/desktop/messages.h"

// How an open ended, on the user-interface thread: true when the item is open
// (and playing unless autoplay was off), false when it failed (reported
// already unless silent). Called exactly once for every open, within the
// call when the open ended there, else with the result when it comes; never
// for an open that a newer open, Stop or shutdown replaced before its result
// came.
using OpenDone = std::function<void(bool opened)>;

// How long PlayFile waits in place for a local file's worker: a file that
// opens within it is open (or has failed) when the call returns; one that
// takes longer goes on as a network open does.
inline constexpr int kOpenWaitInPlaceMs = 200;

// silent: a failure to open is not reported (PlayTrack passes it for a
// playlist of two or more entries, so it can go on with the next one).
// autoplay false opens the item without starting it. The old item is freed
// at once. A local audio file is opened on a worker thread (FFmpeg may take
// minutes over a file's tags) and waited for kOpenWaitInPlaceMs at most;
// after that its result comes back as MSG_ITEM_OPENED while
// PlayerState.opening stays set. True when the item opened, or when its
// open goes on.
bool PlayFile(const std::wstring& path, bool silent = false, bool autoplay = true, OpenDone done = nullptr);
// Only http:// and https:// are accepted (that refusal is always shown). The
// old item is freed at once; the stream is opened on a worker thread (a
// server may take the whole open deadline) and the result comes back as
// MSG_ITEM_OPENED, while PlayerState.opening stays set. True unless the open
// failed at once.
bool PlayUrl(const std::wstring& url, bool silent, bool autoplay = true, OpenDone done = nullptr);
// True while an open waits for its worker's result.
bool OpenPending();
// Drops the pending open, if any: a local file's open is told to give up,
// its result is thrown away when it comes (its stream freed) and `opening`
// is cleared.
void CancelPendingOpen();
// MSG_ITEM_OPENED: a worker's result; finishes the open when it is still the
// pending one.
void ItemOpenedMessage(WPARAM wParam, LPARAM lParam);
// Waits until every open worker has ended, at most `ms` milliseconds (a
// network open ends at once when the audio layer is freed, a local file's at
// FFmpeg's next read); false when one still runs.
bool WaitForOpenWorkers(int ms);
// Test seam: the wait in place of PlayFile, -1 for one until the worker
// answers, 0 for none (kOpenWaitInPlaceMs restores it).
void SetOpenWaitForTesting(int ms);

// A YouTube watch, playlist or short-link address (the public site, or the
// site as the host table names it): such a URL goes to the video engine.
bool IsYouTubeAddress(const std::wstring& url);

// Extension tests, case-insensitive on the text from the last ".".
bool HasVideoExtension(const std::wstring& path);
bool IsMidiFile(const std::wstring& path);

// What made an open fail beyond its error code, named in its text.
struct OpenFailureCause {
  long httpStatus = 0;          // the server refused with this status
  bool notAudio = false;        // the answer held no audio (a web page, a feed)
  bool certificate = false;     // the server's certificate was not trusted
  bool permissionDenied = false;  // a local file the user may not read
};

// The reason texts of a failed open by error code (English keys, translated
// when shown).
const char* FileOpenErrorKey(int code);
const char* UrlOpenErrorKey(int code);
// The reason, its cause named where one is known: translated, or English
// for the log.
std::wstring OpenFailureReason(bool url, int code, const OpenFailureCause& cause, bool translated = true);
// The full message box texts.
std::wstring FileOpenErrorText(const std::wstring& path, int code, const OpenFailureCause& cause = {});
std::wstring UrlOpenErrorText(const std::wstring& url, int code, const OpenFailureCause& cause = {});

// Stops a running recording (spoken, as R stops it), then frees the output
// stream (its end sync and effects first), the source (its stream-title and
// download syncs first) and forgets the tag channel. A pending open is
// dropped as CancelPendingOpen drops it, `opening` left as it is.
void FreeCurrentStreams();

// The end notification reads auto-advance and repeat on the audio layer's
// thread: they are mirrored here. Call after changing either setting.
void SyncEndOfTrackSettings();
// The lParam the end of an item posts with command 204: 1 when neither
// auto-advance nor a repeat mode is on (the next entry is selected, not played).
std::intptr_t EndOfTrackLParam();

// MSG_STREAM_ENDED (wParam the output stream that ended), posted by a network
// stream's end just before the end's command: a live stream's end, or one
// whose transfer broke, is said ("Stream ended", with the reason where there
// is one) and logged; the command then moves on as at any end.
void StreamEndedMessage(WPARAM wParam);
// The text key for such an end; null for an ordinary end.
const char* StreamEndKey(bool live, int netFailure);

// Sync procedures (audio layer's notification thread): they only post.
void EndSyncProc(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);
void MetaSyncProc(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);
void DownloadCompleteSyncProc(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);
