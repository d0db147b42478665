#include "tests/support/test_env.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/net/hosts.h"

namespace testenv {
namespace {
std::string g_root;
std::atomic<int> g_counter{0};
}  // namespace

// Every public service, for this process and every program a test starts,
// goes to a port where nothing listens, so a test that forgets its own
// server fails to connect instead of reaching the real host. Port 9 lies
// below the range bind() hands out for port 0, so no loopback server of a
// test can ever take it, and only a privileged service could listen there.
// Each service keeps its own scheme, so code that insists on https still
// sees https. Tests that talk to a service point it at their server
// afterwards.
void PointServicesAtAClosedPort() {
  for (int i = 0; i < static_cast<int>(net::Service::kCount); ++i) {
    const auto service = static_cast<net::Service>(i);
    const std::string var = std::string("TALLOWBRINE_SERVICE_") + net::ServiceKey(service);
    unsetenv(var.c_str());
    const std::string builtIn = net::ServiceBase(service);
    const size_t scheme = builtIn.find("://");
    const std::string closed = (scheme == std::string::npos ? "http" : builtIn.substr(0, scheme)) + "://127.0.0.1:9";
    setenv(var.c_str(), closed.c_str(), 1);
  }
}

void InitRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tbtest-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  g_root = made ? made : "/tmp";
  const std::string home = g_root + "/home";
  mkdir(home.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  const std::string config = home + "/.config";
  const std::string data = home + "/.local/share";
  const std::string runtime = g_root + "/run";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string speech = g_root + "/speech.txt";
  setenv("TALLOWBRINE_SPEECH", ("file:" + speech).c_str(), 1);
  // Tests never leave loopback; no proxy may redirect them.
  unsetenv("http_proxy");
  unsetenv("https_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("HTTPS_PROXY");
  unsetenv("ALL_PROXY");
  unsetenv("all_proxy");
  PointServicesAtAClosedPort();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
}

const std::string& Root() { return g_root; }

std::string MakeTempDir(const std::string& name) {
  std::string path = g_root + "/" + name + "-" + std::to_string(++g_counter);
  mkdir(path.c_str(), 0700);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << bytes;
  return static_cast<bool>(out);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string SourceDir() {
  const char* s = std::getenv("TB_SOURCE_DIR");
  return s ? s : ".";
}

std::string TestDataFolder() {
  const char* s = std::getenv("TB_TESTDATA");
  return s && *s ? s : "../shared/testdata";
}

std::string TestData(const std::string& relative) { return TestDataFolder() + "/" + relative; }

bool HaveTestData() {
  struct stat st;
  return stat(TestDataFolder().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Run(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc == -1) return -1;
  return WEXITSTATUS(rc);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string RunAsOrdinaryUser(const std::function<std::string()>& fn) {
  if (geteuid() != 0) return fn();
  int fds[2];
  if (pipe(fds) != 0) return "child failed";
  const pid_t child = fork();
  if (child < 0) return "child failed";
  if (child == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const std::string out = fn();
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

std::string MakeSharedTempDir(const std::string& name) {
  std::string path = "/tmp/tallowbrine-test-" + name + "-XXXXXX";
  if (!mkdtemp(path.data())) return {};
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace testenv
