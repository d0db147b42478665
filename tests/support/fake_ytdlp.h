// A fake yt-dlp for tests: a shell script written by the test that records
// its arguments, prints canned output, can write the file named by "-o" (its
// "%(ext)s" replaced by a chosen extension, "%%" read as "%", as yt-dlp
// does; or copies a file there), and runs whatever extra shell lines the test gives (interleaved
// writes to both streams, a sleep, a child that holds the pipe, silence).
// Never the real yt-dlp: nothing reaches the network.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace testenv {

struct FakeYtdlpOptions {
  // Each with its own default, so a test names only the first few.
  std::string output{};         // printed on standard output, byte for byte
  std::string script{};         // shell lines run after the output
  std::string fileExtension{};  // when set, the "-o" target is written with it
  std::string fileSource{};     // when set, the target is a copy of this file (else the bytes "audio")
  std::string beforeFile{};     // shell lines run before the target is written (a wait, a look at the capture)
  int exitCode = 0;
};

class FakeYtdlp {
 public:
  // Writes the script into a fresh folder; path() is executable.
  explicit FakeYtdlp(const FakeYtdlpOptions& options) : dir_(MakeTempDir("fake-ytdlp")) { Rewrite(options); }

  void Rewrite(const FakeYtdlpOptions& options) {
    WriteFile(dir_ + "/output", options.output);
    std::string s = "#!/bin/sh\n";
    s += "d='" + dir_ + "'\n";
    // Each argument followed by a NUL, so blanks and quotes stay visible.
    s += ": > \"$d/args\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/args\"; done\n";
    s += "echo run >> \"$d/runs\"\n";
    s += options.beforeFile + "\n";
    if (!options.fileExtension.empty()) {
      // Written beside and renamed, as yt-dlp does: the file never shows half-written.
      const std::string write =
          (options.fileSource.empty() ? "printf 'audio' > \"$f.part\"" : "cp '" + options.fileSource + "' \"$f.part\"") +
          std::string(" && mv -f \"$f.part\" \"$f\"");
      s += "t=''\nwhile [ $# -gt 0 ]; do if [ \"$1\" = -o ] && [ $# -gt 1 ]; then t=\"$2\"; fi; shift; done\n";
      s += "if [ -n \"$t\" ]; then f=$(printf '%s' \"$t\" | sed -e 's/%(ext)s/" + options.fileExtension +
           "/' -e 's/%%/%/g'); " + write + "; fi\n";
    }
    s += "cat \"$d/output\"\n";
    s += options.script + "\n";
    s += "exit " + std::to_string(options.exitCode) + "\n";
    WriteFile(dir_ + "/yt-dlp", s);
    chmod((dir_ + "/yt-dlp").c_str(), 0755);
  }

  std::string path() const { return dir_ + "/yt-dlp"; }
  const std::string& dir() const { return dir_; }
  // The arguments of the last run.
  std::vector<std::string> LastArgs() const {
    std::vector<std::string> args;
    const std::string raw = ReadFile(dir_ + "/args");
    size_t start = 0;
    for (size_t nul = raw.find('\0'); nul != std::string::npos; nul = raw.find('\0', start)) {
      args.push_back(raw.substr(start, nul - start));
      start = nul + 1;
    }
    return args;
  }
  int Runs() const {
    const std::string runs = ReadFile(dir_ + "/runs");
    int n = 0;
    for (const char c : runs) n += c == '\n';
    return n;
  }

 private:
  std::string dir_;
};

}  // namespace testenv
