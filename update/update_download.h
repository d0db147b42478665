// Downloading the update package: one download at a time on a worker
// thread, into a private folder, checked against the digest the release
// listing published, with a progress dialog that can cancel. The dialog's
// behaviour lives here; update_ui draws it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/messages.h"

// From the worker to the download's receiver on the user-interface thread.
// Numbers are per receiver (see messages.h): these need differ only from the
// other messages that receiver takes.
constexpr unsigned MSG_UPDATE_PROGRESS = WM_USER + 100;
constexpr unsigned MSG_UPDATE_DOWNLOADED = WM_USER + 101;  // an UpdatePackagePayload
constexpr unsigned MSG_UPDATE_DOWNLOAD_FAILED = WM_USER + 102;

// A checked package in its private folder. Freeing the payload removes the
// package and the folder, so one that is never installed (the program
// closed, the download was cancelled at the last moment) leaves nothing.
struct UpdatePackagePayload : MessagePayload {
  UpdatePackagePayload() = default;
  UpdatePackagePayload(std::string folder, std::string path) : folder(std::move(folder)), path(std::move(path)) {}
  ~UpdatePackagePayload() override;
  UpdatePackagePayload(const UpdatePackagePayload&) = delete;
  UpdatePackagePayload& operator=(const UpdatePackagePayload&) = delete;
  std::string folder;  // 0700, made by mkdtemp
  std::string path;    // folder + "/package.tar.gz"
  // Set when the worker has unpacked it: the program folder whose
  // update_temp holds its files (removed with the payload), and why the
  // unpack failed, when it did.
  std::string stagedFor;
  std::string stageError;
};
// Removes the package file and its folder (both may be missing).
void RemoveDownloadedPackage(const std::string& folder, const std::string& path);

// The progress dialog as the download drives it. Any member may be null.
struct UpdateProgressView {
  bool (*open)() = nullptr;  // creates and shows it; false when it cannot
  void (*show)(int percent, const std::wstring& text) = nullptr;
  void (*raise)() = nullptr;
  void (*close)() = nullptr;
};
void SetUpdateProgressView(const UpdateProgressView& view);

// Bytes received, bytes announced (0 when the answer gave no length); false
// stops the download.
using DownloadProgressFn = std::function<bool(uint64_t downloaded, uint64_t total)>;

// One https GET into destination, created exclusively (an existing name or
// a link fails). Redirects are followed to https only, at most
// redirectsLeft; only a 200 with a whole, non-empty body succeeds. On any
// failure, a cancel or a refusal of progress, destination is removed.
bool DownloadFile(const std::string& url, const std::string& destination, const DownloadProgressFn& progress,
                  int redirectsLeft, const std::atomic<bool>* cancel = nullptr);

// The package of a release into a new private folder under $TMPDIR (or
// /tmp), kept only when its SHA-256 is digest (lower-case hex); on failure
// nothing is left and the result is null.
std::unique_ptr<UpdatePackagePayload> DownloadUpdate(const std::string& url, const std::string& digest,
                                                     const DownloadProgressFn& progress,
                                                     const std::atomic<bool>* cancel = nullptr);

// "Downloading: 1.5 MB / 3.0 MB (50%)" and its percentage, kept within 0..100
// (0 without a total; a length that lies never goes past 100).
std::wstring FormatUpdateProgress(uint64_t downloaded, uint64_t total, int* percent);

// User-interface thread. Opens the progress dialog and starts the worker,
// which also unpacks the checked package beside the program (the install's
// heavy part, kept off this thread);
// while one runs, a second start only raises its dialog. When the package
// arrives whole and checked, MSG_UPDATE_INSTALL carries it to the main
// window; a failure shows "Failed to download update."; a cancel ends quietly.
void StartUpdateDownload(const std::string& url, const std::string& digest);
// The dialog's Cancel and close box: the worker stops at its next chunk,
// and the dialog closes when it reports.
void CancelUpdateDownload();
bool UpdateDownloadRunning();
