// Podcast episode downloads in the background: a first-in first-out queue,
// at most three workers at a time, each copying one URL into one file, and a
// spoken summary when the last download of a batch has ended. The queue and
// its counters belong to the user-interface thread; a worker touches only its
// own job and the shared cancel flag, and reports by posting
// MSG_DOWNLOAD_FINISHED (wParam the id, lParam 1 for success) to the main
// window, which hands it back to OnDownloadFinished.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One episode handed over by the download commands.
struct EpisodeDownload {
  std::wstring title;
  std::wstring target_path;  // the final file; the worker writes "<path>.part" first
  std::wstring url;
};

// Starts a worker thread running `body`; false when no thread could be made.
// The program's own starter makes a std::thread; tests make one fail.
using DownloadThreadStarter = bool (*)(std::thread* thread, std::function<void()> body);
void SetDownloadThreadStarter(DownloadThreadStarter starter);  // null restores the real one

class DownloadManager {
 public:
  DownloadManager() = default;
  ~DownloadManager();  // CancelAllAndWait
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // A download is skipped when its URL is queued or active, when its path is
  // queued or active (two writers would corrupt one file), or when a file or
  // folder (a dangling link too) is at its path. Enqueue starts a batch of
  // one when it queues; EnqueueMany always starts a batch of what it queues.
  void Enqueue(const std::wstring& url, const std::wstring& path, const std::wstring& title);
  void EnqueueMany(const std::vector<EpisodeDownload>& downloads);
  // The end of one download (user-interface thread): bookkeeping, the
  // summary when the batch is over, then the next starts.
  void OnDownloadFinished(int id, bool success);
  // Cancels every worker and joins it; queued downloads are dropped, and
  // from then on the manager starts nothing and says nothing.
  void CancelAllAndWait();

  // The final paths of queued and active downloads (the naming rule keeps
  // clear of them).
  std::vector<std::wstring> PendingPaths() const;
  // The URLs of queued and active downloads (an episode asked for again
  // while it downloads is not downloaded twice).
  std::vector<std::wstring> PendingUrls() const;
  int ActiveCount() const;
  int QueuedCount() const;

 private:
  struct Request {
    int id = 0;
    std::wstring url;
    std::wstring path;
    std::wstring title;
    std::thread thread;
    bool started = false;
    std::shared_ptr<std::atomic<bool>> cancel;
  };

  bool SkippedLocked(const std::wstring& url, const std::wstring& path) const;
  void QueueLocked(const std::wstring& url, const std::wstring& path, const std::wstring& title);
  void PumpQueue();
  void StartWorker(Request& request);

  mutable std::mutex lock_;
  std::vector<Request> queue_;
  std::map<int, Request> active_;
  int next_id_ = 1;
  int max_concurrent_ = 3;
  int batch_total_ = 0;
  int completed_ = 0;
  int failed_ = 0;
  bool closed_ = false;
};

// The one manager of the process, created on first use.
DownloadManager& GetDownloadManager();
// MSG_DOWNLOAD_FINISHED in MainWndProc.
void OnDownloadFinished(std::uintptr_t id, bool success);

// One download on the calling thread: GET the URL into "<path>.part" (the
// last folder level of the path created first), then, after a complete 2xx
// answer with every write and the close checked, record the URL in the
// file's attribute and rename the part file to the path, never over an
// existing file. A web page (text/html) is no episode, nor a body under
// 1 MiB that no decoder opens (checked while the audio layer is up). Any
// failure or a raised cancel flag deletes the part file.
bool DownloadToFile(const std::wstring& url, const std::wstring& path, const std::atomic<bool>* cancel);

// The file's origin attribute (user.xdg.origin.url), as freedesktop tools
// write it; empty when there is none or the file system keeps none.
std::wstring ReadOriginUrl(const std::wstring& path);
// False when the file system refuses user attributes.
bool WriteOriginUrl(const std::wstring& path, const std::wstring& url);
