#include "online/download_manager.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/fd_io.h"
#include "base/log.h"
#include "base/text.h"
#include "core/speech_queue.h"
#include "online/http_fetch.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/messages.h"
#include "platform/net/http.h"

namespace {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";
constexpr long kNetworkTimeoutMs = 60000;
// An episode this small is opened by the decoder before it is kept: a login
// or paywall page served as audio, or a stub, is not the episode.
constexpr uint64_t kCheckedBodyBytes = 1u << 20;

bool StartStdThread(std::thread* thread, std::function<void()> body) {
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

DownloadThreadStarter g_starter = &StartStdThread;

// Something (a file, a folder, a link, dangling or not) is at the path.
bool PathTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// rename() that never replaces a file another program put there meanwhile.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // Neither (FAT, some network mounts): the last look and a plain rename.
  return !PathTaken(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

// A web page (a login or paywall page answering for the episode).
bool IsPageType(const std::string& contentType) {
  const std::string type = contentType.substr(0, contentType.find(';'));
  return StartsWithNoCase(type, "text/html") || StartsWithNoCase(type, "application/xhtml");
}

// False when the audio layer is up and no decoder opens the file. When it is
// not (a process without sound), nothing can be told and the file is kept.
bool DecoderOpens(const std::string& path) {
  const HSTREAM probe = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  if (probe != 0) {
    BASS_StreamFree(probe);
    return true;
  }
  return BASS_ErrorGetCode() == BASS_ERROR_INIT;
}

}  // namespace

void SetDownloadThreadStarter(DownloadThreadStarter starter) { g_starter = starter ? starter : &StartStdThread; }

bool DownloadToFile(const std::wstring& url, const std::wstring& path, const std::atomic<bool>* cancel) {
  const std::string target = WideToUtf8(path);
  const size_t slash = target.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(target.substr(0, slash).c_str(), 0777);  // one level only
  const std::string part = target + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    LogLine("DOWNLOAD", "Cannot create " + part + ": " + std::strerror(errno));
    return false;
  }

  net::HttpRequest request;
  request.url = WideToUtf8(url);
  request.userAgent = kHttpAgent;
  request.connectTimeoutMs = kNetworkTimeoutMs;
  request.stallTimeoutMs = kNetworkTimeoutMs;
  request.maxBodyBytes = 0;  // episodes are as long as they are
  request.failOnHttpError = true;  // an error page is not the episode
  request.useEnvironmentProxy = true;
  request.cancel = cancel;
  bool writeFailed = false;
  bool statusOk = false;
  bool page = false;
  net::HttpSink sink;
  sink.onHead = [&statusOk, &page](const net::HttpHead& head) {
    statusOk = head.status >= 200 && head.status < 300;
    page = statusOk && IsPageType(head.Header("Content-Type"));
    return statusOk && !page;
  };
  sink.onBody = [&](const char* data, size_t size) {
    if (WriteAllToFd(fd, data, size)) return true;
    writeFailed = true;
    return false;
  };
  const net::HttpResult result = net::HttpStream(request, sink);
  bool ok = result.ok() && statusOk && !writeFailed && !(cancel && cancel->load());
  if (ok && result.head.contentLength >= 0 && result.bodyBytes != static_cast<uint64_t>(result.head.contentLength))
    ok = false;
  // Where the file came from, so a later run knows it from another episode
  // of the same title. A file system without user attributes still downloads.
  if (ok) (void)::fsetxattr(fd, kOriginAttribute, request.url.data(), request.url.size(), 0);
  if (::close(fd) != 0) ok = false;
  const bool undecodable = ok && result.bodyBytes < kCheckedBodyBytes && !DecoderOpens(part);
  if (undecodable) ok = false;
  if (ok && !RenameNoReplace(part, target)) ok = false;
  if (!ok) {
    ::unlink(part.c_str());
    std::string why = writeFailed ? "write failed" : net::NetErrorName(result.error);
    if (result.ok() && !statusOk) why = "status " + std::to_string(result.head.status);
    if (page) why = "a web page, not audio";
    if (undecodable) why = "no audio in the answer";
    LogLine("DOWNLOAD", "Failed (" + why + "): " + net::UrlForDisplay(request.url));
  }
  return ok;
}

std::wstring ReadOriginUrl(const std::wstring& path) {
  const std::string p = WideToUtf8(path);
  // Asked for its size first: a long URL must not read as "none".
  const ssize_t size = ::lgetxattr(p.c_str(), kOriginAttribute, nullptr, 0);
  if (size <= 0) return {};
  std::string value(static_cast<size_t>(size), '\0');
  const ssize_t n = ::lgetxattr(p.c_str(), kOriginAttribute, value.data(), value.size());
  if (n <= 0) return {};
  value.resize(static_cast<size_t>(n));
  return Utf8ToWide(value);
}

bool WriteOriginUrl(const std::wstring& path, const std::wstring& url) {
  const std::string p = WideToUtf8(path);
  const std::string value = WideToUtf8(url);
  return ::lsetxattr(p.c_str(), kOriginAttribute, value.data(), value.size(), 0) == 0;
}

// --- the manager ---------------------------------------------------------------

DownloadManager::~DownloadManager() { CancelAllAndWait(); }

bool DownloadManager::SkippedLocked(const std::wstring& url, const std::wstring& path) const {
  for (const Request& r : queue_)
    if (r.url == url || r.path == path) return true;
  for (const auto& [id, r] : active_)
    if (r.url == url || r.path == path) return true;
  return PathTaken(WideToUtf8(path));
}

void DownloadManager::QueueLocked(const std::wstring& url, const std::wstring& path, const std::wstring& title) {
  Request r;
  r.id = next_id_++;
  r.url = url;
  r.path = path;
  r.title = title;
  r.cancel = std::make_shared<std::atomic<bool>>(false);
  queue_.push_back(std::move(r));
}

void DownloadManager::Enqueue(const std::wstring& url, const std::wstring& path, const std::wstring& title) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || SkippedLocked(url, path)) return;
    QueueLocked(url, path, title);
    batch_total_ = 1;
    completed_ = 0;
    failed_ = 0;
  }
  PumpQueue();
}

void DownloadManager::EnqueueMany(const std::vector<EpisodeDownload>& downloads) {
  int count = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    batch_total_ = 0;
    completed_ = 0;
    failed_ = 0;
    for (const EpisodeDownload& d : downloads) {
      if (SkippedLocked(d.url, d.target_path)) continue;
      QueueLocked(d.url, d.target_path, d.title);
      ++count;
    }
    batch_total_ = count;
  }
  if (count > 0) PumpQueue();
}

void DownloadManager::PumpQueue() {
  std::lock_guard<std::mutex> hold(lock_);
  while (!closed_ && static_cast<int>(active_.size()) < max_concurrent_ && !queue_.empty()) {
    Request r = std::move(queue_.front());
    queue_.erase(queue_.begin());
    const int id = r.id;
    Request& placed = active_.emplace(id, std::move(r)).first->second;
    StartWorker(placed);
  }
}

void DownloadManager::StartWorker(Request& request) {
  const int id = request.id;
  std::wstring url = request.url;
  std::wstring path = request.path;
  std::shared_ptr<std::atomic<bool>> cancel = request.cancel;
  auto body = [id, url = std::move(url), path = std::move(path), cancel = std::move(cancel)] {
    const bool ok = DownloadToFile(url, path, cancel.get());
    PostMainMessage(MSG_DOWNLOAD_FINISHED, static_cast<WPARAM>(id), ok ? 1 : 0);
  };
  request.started = g_starter(&request.thread, std::move(body));
  // A start that failed ends as a failure through the ordinary path.
  if (!request.started) PostMainMessage(MSG_DOWNLOAD_FINISHED, static_cast<WPARAM>(id), 0);
}

void DownloadManager::OnDownloadFinished(int id, bool success) {
  std::thread finished;
  bool over = false;
  int total = 0, completed = 0, failed = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;  // after the shutdown step: nothing more is said
    auto it = active_.find(id);
    if (it != active_.end()) {
      finished = std::move(it->second.thread);
      active_.erase(it);
    }
    ++(success ? completed_ : failed_);
    over = active_.empty() && queue_.empty();
    total = batch_total_;
    completed = completed_;
    failed = failed_;
  }
  // The worker posted as its last act; it ends at once.
  if (finished.joinable()) finished.join();
  if (over && total > 0) {
    // These summaries are the same in both languages.
    if (total == 1)
      SpeakCString(success ? "Download complete" : "Download failed", true);
    else if (failed == 0)
      SpeakString(fmt::format("{} downloads complete", completed), true);
    else
      SpeakString(fmt::format("{} complete, {} failed", completed, failed), true);
  }
  PumpQueue();
}

void DownloadManager::CancelAllAndWait() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    for (auto& [id, r] : active_) {
      r.cancel->exchange(true);
      if (r.thread.joinable()) workers.push_back(std::move(r.thread));
    }
    queue_.clear();
  }
  // Joined, not abandoned: a worker left running would write while the
  // process tears down its libraries, and leave its part file behind.
  for (std::thread& t : workers) t.join();
  std::lock_guard<std::mutex> hold(lock_);
  active_.clear();
}

std::vector<std::wstring> DownloadManager::PendingPaths() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::wstring> paths;
  for (const Request& r : queue_) paths.push_back(r.path);
  for (const auto& [id, r] : active_) paths.push_back(r.path);
  return paths;
}

std::vector<std::wstring> DownloadManager::PendingUrls() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::wstring> urls;
  for (const Request& r : queue_) urls.push_back(r.url);
  for (const auto& [id, r] : active_) urls.push_back(r.url);
  return urls;
}

int DownloadManager::ActiveCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(active_.size());
}

int DownloadManager::QueuedCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(queue_.size());
}

DownloadManager& GetDownloadManager() {
  static DownloadManager manager;
  return manager;
}

void OnDownloadFinished(std::uintptr_t id, bool success) {
  GetDownloadManager().OnDownloadFinished(static_cast<int>(id), success);
}
