// Outside programs run from an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

enum class ProcessOutcome {
  Exited,      // exitCode is valid
  Signalled,   // ended by a signal
  TimedOut,    // the time limit passed (see ProcessOptions::onTimeout)
  Cancelled,   // the calling thread's cancel flag was raised: the group was killed
  SpawnFailed  // the program could not be started
};

struct ProcessOptions {
  int timeoutMs = 30000;
  // What a time-out does: kill the process group (the default), or leave the
  // program running, reaped in the background (a document viewer started
  // through xdg-open must survive).
  bool detachOnTimeout = false;
  // Capture standard output (at most maxOutputBytes kept).
  bool captureOutput = false;
  std::size_t maxOutputBytes = 16 * 1024 * 1024;
  // Standard error goes where standard output goes: with captureOutput both
  // share one pipe, so the output holds them in the order written (tools
  // such as yt-dlp report on both); without it, both go to /dev/null.
  bool stderrToOutput = false;
};

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::SpawnFailed;
  int exitCode = -1;
  std::string output;
};

// Runs argv[0] (looked up on PATH when it has no "/") with standard input
// from /dev/null, in a process group of its own, with no descriptor of ours
// inherited; standard error goes to ours unless stderrToOutput is set.
// With captureOutput, the run ends when the program has exited: output still
// in the pipe is taken, and when something the program started keeps the
// pipe open, its process group is killed at once rather than waited for.
// When the calling thread's cancel flag (base/cancel.h) is raised, the
// process group is killed within 50 ms and the run ends as Cancelled.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The process group of every run in flight killed (the run ends at once),
// then the children that libraries started in our own process group, with
// everything they started (see KillChildrenInOwnGroup). Runs that may be
// left to go on (detachOnTimeout: a document viewer) stay, within their
// wait or past it. Any thread; the number of processes and groups signalled.
int KillRunningProcesses();

// The same, for the last time: no run starts after it (SpawnFailed), and one
// still waiting ends at once (Signalled, or Cancelled when it had not seen
// its group die yet). For the end of the process.
int EndAllChildProcesses();

// The children of this process that share its process group, and all their
// descendants, killed: what a library spawned without a group of its own
// (libmpv's yt-dlp hook, and whatever that started). Our own runs have
// groups of their own and are not among them. The number signalled.
int KillChildrenInOwnGroup();
