// Which kind of program the desktop opens a type of file with, so a document
// is never handed to a program the user could not read (a terminal browser
// started without a terminal) or to none at all.
#pragma once

#include <string>

namespace desktop {

enum class DefaultApp {
  None,      // no handler registered, or its desktop entry is missing
  Terminal,  // a program that needs a terminal (Terminal=true)
  Graphical  // a program with a window of its own
};

// Asks xdg-mime for the default handler of the MIME type and reads its
// desktop entry. Runs a child process: call it off the user-interface thread.
DefaultApp DefaultAppFor(const std::string& mimeType);

// The kind a desktop entry's text describes (the [Desktop Entry] group's
// Terminal, Exec and Hidden keys).
DefaultApp DesktopEntryKind(const std::string& entry);

}  // namespace desktop
