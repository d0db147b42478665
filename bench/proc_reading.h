// What the benchmarks read of a running process from /proc: CPU seconds (the
// process's and its user-interface thread's), wake-ups by thread, and
// resident memory, once settled too.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace benchproc {

struct ProcReading {
  double cpu_seconds = 0;
  double main_thread_cpu_seconds = 0;  // the user-interface thread's (its id is the process id)
  std::map<std::string, long> switches;  // voluntary and involuntary, by thread
  double resident_mb = 0;
};

// Wake-ups between two readings, over the threads alive at both (a thread
// that ended in between takes its count with it).
inline long SwitchesBetween(const ProcReading& a, const ProcReading& b) {
  long n = 0;
  for (const auto& [tid, count] : b.switches) {
    auto it = a.switches.find(tid);
    n += count - (it == a.switches.end() ? 0 : it->second);
  }
  return n;
}

// User and system CPU seconds from a /proc stat file.
inline double CpuSeconds(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One "Name: N kB" line of a /proc file, in MB; 0 when it is not there.
inline double KbLineMb(const std::string& path, const char* name) {
  std::ifstream file(path);
  const std::string format = std::string(name) + ": %ld kB";
  std::string line;
  while (std::getline(file, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), format.c_str(), &kb) == 1) return kb / 1024.0;
  }
  return 0;
}

// Resident size in MB alone: the cheap reading, taken as often as needed.
inline double ResidentMb(pid_t pid) { return KbLineMb("/proc/" + std::to_string(pid) + "/status", "VmRSS"); }

// Proportional size in MB: each shared page divided among the processes
// that map it, so two programs on the same libraries are not both charged
// for them whole.
inline double ProportionalMb(pid_t pid) { return KbLineMb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss"); }

// Anonymous memory in MB (the heaps and private maps, no file's pages): what
// a process holds itself, apart from the code and files it has read.
inline double AnonymousMb(pid_t pid) {
  return KbLineMb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Anonymous");
}

inline ProcReading ReadProc(pid_t pid) {
  ProcReading r;
  const std::string base = "/proc/" + std::to_string(pid);
  std::string line;
  r.cpu_seconds = CpuSeconds(base + "/stat");
  r.main_thread_cpu_seconds = CpuSeconds(base + "/task/" + std::to_string(pid) + "/stat");
  if (DIR* tasks = opendir((base + "/task").c_str())) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream status(base + "/task/" + e->d_name + "/status");
      while (std::getline(status, line)) {
        long v = 0;
        if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &v) == 1 ||
            std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &v) == 1)
          r.switches[e->d_name] += v;
      }
    }
    closedir(tasks);
  }
  r.resident_mb = ResidentMb(pid);
  return r;
}

// How a reader waits between its samples: a sleep where the processes read
// are others, the toolkit's events where one is the benchmark itself.
using Pause = std::function<void(std::chrono::milliseconds)>;
inline void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Each process's resident size once it settled: sampled every 250 ms until
// four readings in a row lie within 1 % of each other (15 s at most). A
// reading at the window's map would come before the media libraries load.
inline std::vector<double> SettledResidentMb(const std::vector<pid_t>& pids, const Pause& pause = &Sleep) {
  std::vector<double> settled(pids.size(), 0);
  std::vector<std::vector<double>> seen(pids.size());
  const auto start = std::chrono::steady_clock::now();
  std::vector<bool> done(pids.size(), false);
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    bool all = true;
    for (size_t i = 0; i < pids.size(); ++i) {
      if (done[i]) continue;
      seen[i].push_back(ResidentMb(pids[i]));
      const auto& v = seen[i];
      if (v.size() >= 4) {
        const auto [lo, hi] = std::minmax_element(v.end() - 4, v.end());
        done[i] = *hi <= *lo * 1.01;
      }
      settled[i] = v.back();
      all = all && done[i];
    }
    if (all) break;
    pause(std::chrono::milliseconds(250));
  }
  return settled;
}

}  // namespace benchproc
