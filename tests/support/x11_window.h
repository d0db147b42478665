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

// Keeps a root-window property as it was: a bus launcher a test starts on the
// shared display writes its address there (AT_SPI_BUS), and every later
// client would read the address of a bus that is gone.
class KeepRootProperty {
 public:
  explicit KeepRootProperty(std::string name);
  ~KeepRootProperty();
  KeepRootProperty(const KeepRootProperty&) = delete;
  KeepRootProperty& operator=(const KeepRootProperty&) = delete;

 private:
  std::string name_;
  bool present_ = false;
  std::vector<unsigned char> value_;
};

}  // namespace testx11
