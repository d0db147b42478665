#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/text.h"
#include "base/url_secrets.h"

namespace {

std::mutex g_log_lock;
std::string g_log_path;  // UTF-8, fixed by InitLogger
bool g_enabled = false;

constexpr off_t kRotateSize = 0x100000;  // 1 MiB
constexpr std::size_t kMaxFormatted = 2047;

void RotateLogIfLarge() {
  struct stat st;
  if (stat(g_log_path.c_str(), &st) != 0 || st.st_size < kRotateSize) return;
  // rename() replaces the previous old log in one step.
  rename(g_log_path.c_str(), (g_log_path + ".old").c_str());
}

}  // namespace

std::wstring GetLogFilePath() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  return Utf8ToWide(g_log_path);
}

void InitLogger(const std::wstring& folder) {
  {
    std::lock_guard<std::mutex> lock(g_log_lock);
    g_log_path = WideToUtf8(folder) + "/tallowbrine.log";
    g_enabled = true;
  }
  LogLine("INIT", "Tallowbrine logger started");
}

void ShutdownLogger() {
  if (!g_enabled) return;
  LogLine("EXIT", "Tallowbrine logger stopped");
  std::lock_guard<std::mutex> lock(g_log_lock);
  g_enabled = false;
}

void LogLine(const char* tag, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (!g_enabled || g_log_path.empty()) return;
  RotateLogIfLarge();
  const int fd = open(g_log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line += "[";
  line += tag ? tag : "";
  line += "] ";
  // Whoever logs a URL, its password or token never reaches the file.
  line += MaskUrlSecrets(text);
  line += "\r\n";
  // One write keeps lines whole even when another process appends.
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

void LogFormat(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format ? format : "", copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return;
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format ? format : "", args);
  va_end(args);
  text.resize(static_cast<std::size_t>(n));
  // A cut line ends at a whole UTF-8 character.
  // Masked before the cut, which could leave a password without its "@".
  LogLine(tag, TruncateUtf8(MaskUrlSecrets(text), kMaxFormatted));
}

void LogWide(const char* tag, const std::wstring& text) { LogLine(tag, WideToUtf8(text)); }
