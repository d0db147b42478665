// Window-manager stand-ins for tests under Xvfb, which runs no window manager.
#pragma once

#include <string>
#include <vector>

namespace testx11 {

// Sends WM_DELETE_WINDOW to every top-level window titled `title`, as a
// close button does. False when no such window was found.
bool SendDeleteWindow(const std::string& title);
// True when a top-level window with that title is mapped.
bool HasWindow(const std::string& title);
// The titles of all mapped top-level windows.
std::vector<std::string> WindowTitles();

}  // namespace testx11
