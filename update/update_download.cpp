#include "update/update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/build_version.h"
#include "base/fd_io.h"
#include "base/log.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/crypto/protect.h"
#include "platform/desktop/folders.h"
#include "platform/net/http.h"
#include "update/update_install.h"

namespace {

constexpr uint64_t kMaxPackageBytes = 1ull << 30;
// The worker posts progress at most this often, plus the last report: one
// post per chunk would be thousands for a large package.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

UpdateProgressView g_view;

// What the worker and the user-interface thread share; the last of them frees it.
struct DownloadState {
  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> downloaded{0};
  std::atomic<uint64_t> total{0};
};

struct Session {
  std::shared_ptr<DownloadState> state;
  std::unique_ptr<DialogMessages> messages;
};
// The one download; user-interface thread only.
std::unique_ptr<Session> g_session;

void EndSession() {
  if (g_view.close) g_view.close();
  // Unregistering inside our own receiver is allowed: the layer runs a copy.
  g_session.reset();
}

void OnWorkerMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (!g_session) return;
  const std::shared_ptr<DownloadState> state = g_session->state;
  switch (msg) {
    case MSG_UPDATE_PROGRESS: {
      int percent = 0;
      const std::wstring text = FormatUpdateProgress(state->downloaded.load(), state->total.load(), &percent);
      if (g_view.show) g_view.show(percent, text);
      return;
    }
    case MSG_UPDATE_DOWNLOADED: {
      EndSession();
      auto* package = PayloadOf<UpdatePackagePayload>(lParam);
      // A cancel that came after the last byte still installs nothing; the
      // payload then removes the package.
      if (!package || state->cancelled.load()) return;
      auto handed = std::make_unique<UpdatePackagePayload>(std::move(package->folder), std::move(package->path));
      handed->stagedFor = std::move(package->stagedFor);
      handed->stageError = std::move(package->stageError);
      package->folder.clear();
      package->path.clear();
      package->stagedFor.clear();
      PostMainMessage(MSG_UPDATE_INSTALL, 0, std::move(handed));
      return;
    }
    case MSG_UPDATE_DOWNLOAD_FAILED:
      EndSession();
      if (!state->cancelled.load()) ShowMessage(Translate("Failed to download update."), MessageIcon::Error, Translate("Error"));
      return;
    default:
      return;
  }
}

void RunWorker(std::string url, std::string digest, std::string programFolder, std::shared_ptr<DownloadState> state,
               DialogHandle receiver) {
  auto last = std::chrono::steady_clock::now() - kProgressInterval;
  const DownloadProgressFn progress = [&](uint64_t downloaded, uint64_t total) {
    state->downloaded.store(downloaded);
    state->total.store(total);
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= kProgressInterval) {
      last = now;
      PostDialogMessage(receiver, MSG_UPDATE_PROGRESS);
    }
    return !state->cancelled.load();
  };
  std::unique_ptr<UpdatePackagePayload> package = DownloadUpdate(url, digest, progress, &state->cancelled);
  if (package && !programFolder.empty() && !state->cancelled.load()) {
    package->stagedFor = programFolder;
    if (!StageUpdate(package->path, programFolder, &package->stageError) && package->stageError.empty())
      package->stageError = "unpack failed";
  }
  if (package) {
    PostDialogMessage(receiver, MSG_UPDATE_DOWNLOADED, 0, std::move(package));
  } else {
    PostDialogMessage(receiver, MSG_UPDATE_DOWNLOAD_FAILED);
  }
}

}  // namespace

UpdatePackagePayload::~UpdatePackagePayload() {
  if (!stagedFor.empty()) RemoveStagedUpdate(stagedFor);
  RemoveDownloadedPackage(folder, path);
}

void RemoveDownloadedPackage(const std::string& folder, const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
  if (!folder.empty()) rmdir(folder.c_str());
}

void SetUpdateProgressView(const UpdateProgressView& view) { g_view = view; }

bool DownloadFile(const std::string& url, const std::string& destination, const DownloadProgressFn& progress,
                  int redirectsLeft, const std::atomic<bool>* cancel) {
  // The package is code we are about to run: https all the way.
  if (url.rfind("https://", 0) != 0 || redirectsLeft < 0) return false;
  net::HttpRequest request;
  request.url = url;
  request.userAgent = TB_HTTP_AGENT;
  request.followRedirects = true;
  request.maxRedirects = redirectsLeft;
  request.httpsRedirectsOnly = true;
  request.tls12OrLater = true;
  request.connectTimeoutMs = 60000;
  request.maxBodyBytes = kMaxPackageBytes;
  request.cancel = cancel;

  int fd = -1;
  long status = 0;
  uint64_t total = 0;
  uint64_t received = 0;
  bool failed = false;
  net::HttpSink sink;
  sink.onHead = [&](const net::HttpHead& head) {
    status = head.status;
    // A 3xx that arrives here had no usable Location; error pages are no package.
    if (status != 200) return false;
    total = head.contentLength > 0 ? static_cast<uint64_t>(head.contentLength) : 0;
    fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) failed = true;
    return fd >= 0;
  };
  sink.onBody = [&](const char* data, size_t size) {
    if (!WriteAllToFd(fd, data, size)) {
      failed = true;
      return false;
    }
    received += size;
    return !progress || progress(received, total);
  };
  const net::HttpResult result = net::HttpStream(request, sink);
  if (fd < 0) {
    if (!result.ok() || status != 200)
      LogLine("UPDATE", std::string("Download: ") + net::NetErrorName(result.error) + ", status " + std::to_string(status));
    return false;
  }
  // A body shorter than its Content-Length is a cut download, not a package.
  const bool whole = result.ok() && !failed && received > 0 &&
                     (result.head.contentLength < 0 || received == static_cast<uint64_t>(result.head.contentLength));
  const bool synced = whole && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (whole && synced && closed) return true;
  if (!result.ok()) LogLine("UPDATE", std::string("Download: ") + net::NetErrorName(result.error));
  unlink(destination.c_str());
  return false;
}

std::unique_ptr<UpdatePackagePayload> DownloadUpdate(const std::string& url, const std::string& digest,
                                                     const DownloadProgressFn& progress,
                                                     const std::atomic<bool>* cancel) {
  // A private folder: a guessable name in the shared /tmp would let another
  // user plant a link there or swap the file between the check and its use.
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base == '/' ? base : "/tmp") + "/tallowbrine-update-XXXXXX";
  if (!mkdtemp(folder.data())) {
    LogLine("UPDATE", "Download: no private folder");
    return nullptr;
  }
  auto package = std::make_unique<UpdatePackagePayload>(folder, folder + "/package.tar.gz");
  if (!DownloadFile(url, package->path, progress, 5, cancel)) return nullptr;  // the payload removes the folder
  if (digest.empty() || Sha256File(package->path) != digest) {
    LogLine("UPDATE", digest.empty() ? "Download: the release lists no digest" : "Download: digest mismatch");
    return nullptr;
  }
  return package;
}

std::wstring FormatUpdateProgress(uint64_t downloaded, uint64_t total, int* percent) {
  int p = 0;
  if (total > 0) p = downloaded >= total ? 100 : static_cast<int>(downloaded * 100 / total);
  if (percent) *percent = p;
  return fmt::sprintf(std::wstring(Translate("Downloading: %.1f MB / %.1f MB (%d%%)")),
                      static_cast<double>(downloaded) / 1048576.0, static_cast<double>(total) / 1048576.0, p);
}

void StartUpdateDownload(const std::string& url, const std::string& digest) {
  if (g_session) {
    // Two downloads would share the package's place and could install each other's partial file.
    if (g_view.raise) g_view.raise();
    return;
  }
  auto session = std::make_unique<Session>();
  session->state = std::make_shared<DownloadState>();
  session->messages = std::make_unique<DialogMessages>(&OnWorkerMessage);
  const DialogHandle receiver = session->messages->handle();
  std::shared_ptr<DownloadState> state = session->state;
  g_session = std::move(session);
  // Where the package will go, read here: the install takes it from there.
  const std::string exe = desktop::ExecutablePath();
  const size_t slash = exe.rfind('/');
  std::string programFolder = slash == std::string::npos || slash == 0 ? std::string() : exe.substr(0, slash);
  if (!g_view.open || !g_view.open())
    ShowMessage(Translate("Starting download..."), MessageIcon::Information, Translate("Update"));
  std::thread(&RunWorker, url, digest, std::move(programFolder), std::move(state), receiver).detach();
}

void CancelUpdateDownload() {
  if (g_session) g_session->state->cancelled.store(true);
}

bool UpdateDownloadRunning() { return g_session != nullptr; }
