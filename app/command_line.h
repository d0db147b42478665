// The program's command line: its few options, read before anything else
// starts, so none of them needs a display, the settings or the log.
#pragma once

#include <string>
#include <vector>

enum class CommandLineAction {
  Run,      // start (or hand the operands to the running copy)
  Help,     // print UsageText() on stdout, exit 0
  Version,  // print VersionText() on stdout, exit 0
  Refused   // print `error` and the hint on stderr, exit 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  // The files, folders and URLs, in order: every argument that is not an
  // option, and every one after "--".
  std::vector<std::string> operands;
  std::string error;  // Refused: what was wrong, naming the option
};

// The toolkit's own "--display NAME" (or "--display=NAME") is accepted and
// left in argv for it; any other argument starting with "-" before "--" is
// an option, and one this program does not know refuses the whole line.
// A lone "-" is an operand.
CommandLine ParseCommandLine(int argc, char** argv);

// What the toolkit is given of a line ParseCommandLine ran: the program name
// and the display options, then a null. The operands stay ours: the toolkit
// would drop a file name that is not UTF-8 with a box of its own.
std::vector<char*> ToolkitArguments(int argc, char** argv);

// "Usage: tallowbrine [OPTION]... [FILE|FOLDER|URL]..." and the options.
std::string UsageText();
// "Tallowbrine 1.0.0 (commit abcdef1)": the name, version and commit.
std::string VersionText();
// The second line of a refusal: where to read the options.
inline constexpr const char* kCommandLineHint = "Try 'tallowbrine --help' for more information.";
