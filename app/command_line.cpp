/*
 * Turns argv into a CommandLine before any other subsystem starts. ParseCommandLine sorts the
 * arguments into one action and the operands, and ToolkitArguments, run over the same argv, keeps
 * only the program name and the display options for the toolkit. UsageText and VersionText build
 * the stdout text for the Help and Version actions.
 */
#include "app/command_line.h"

#include <cstring>

#include "update/version.h"

namespace {

// Compares only the prefix's length, so "--display=:1" matches, and so does a bare "--display="
// with an empty name.
bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!a) continue;
    // An argument is an operand once "--" has been seen, when it does not start with '-', or when
    // it is a lone "-". For example, "-" and "song.mp3" both land in operands unchanged.
    if (!options || a[0] != '-' || a[1] == '\0') {
      line.operands.emplace_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      options = false;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      // The first of help and version wins; a refusal seen before them stands.
      if (line.action == CommandLineAction::Run) line.action = CommandLineAction::Help;
    } else if (std::strcmp(a, "-V") == 0 || std::strcmp(a, "--version") == 0) {
      if (line.action == CommandLineAction::Run) line.action = CommandLineAction::Version;
    } else if (std::strcmp(a, "--display") == 0) {
      // The display name is the following argument, skipped by ++i so it never becomes an operand.
      // A trailing "--display" sets Refused even after an earlier help or version, and returns at
      // once.
      if (i + 1 >= argc || !argv[i + 1]) {
        line.action = CommandLineAction::Refused;
        line.error = "option '--display' needs a display name";
        return line;
      }
      ++i;
    } else if (StartsWith(a, "--display=")) {
      // the toolkit reads it
    } else {
      // For example, "-x" gives "unknown option '-x'". Returning here leaves the arguments after
      // it unread.
      line.action = CommandLineAction::Refused;
      line.error = std::string("unknown option '") + a + "'";
      return line;
    }
  }
  return line;
}

std::vector<char*> ToolkitArguments(int argc, char** argv) {
  std::vector<char*> kept;
  if (argc > 0) kept.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    char* a = argv[i];
    if (!a) continue;
    // Stops at "--", so a file literally named "--display" after it never reaches the toolkit. A
    // "--display" with no name after it is dropped here, not refused.
    if (std::strcmp(a, "--") == 0) break;
    if (std::strcmp(a, "--display") == 0 && i + 1 < argc && argv[i + 1]) {
      kept.push_back(a);
      kept.push_back(argv[++i]);
    } else if (StartsWith(a, "--display=")) {
      kept.push_back(a);
    }
  }
  // The trailing null ends the list as argv is ended, so the usable count is kept.size() - 1.
  kept.push_back(nullptr);
  return kept;
}

std::string UsageText() {
  return "Usage: tallowbrine [OPTION]... [FILE|FOLDER|URL]...\n"
         "A keyboard-driven audio and media player for people who use a screen reader.\n"
         "\n"
         "Plays the files, folders, playlists and URLs given. When a copy of the player\n"
         "is already running, they go to it instead, and with none it comes to the front.\n"
         "\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the name, version and commit and exit\n"
         "      --display=NAME    use the X display NAME instead of $DISPLAY\n"
         "  --                    end of the options: what follows is a file even if it\n"
         "                        starts with '-'\n"
         "\n"
         "Exit status: 0 on success, 1 when the player cannot start (no display, say),\n"
         "2 for a command line it does not understand.\n";
}

std::string VersionText() {
  std::string text = std::string("Tallowbrine ") + ProgramVersion();
  // The commit part is added only when ProgramCommit() returns a non-empty string.
  if (*ProgramCommit()) text += std::string(" (commit ") + ProgramCommit() + ")";
  return text + "\n";
}
