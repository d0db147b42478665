/*
 * Stands in for a window manager on an X display that has none, for tests. FindWindows lists the
 * mapped top-level windows by name, and SendDeleteWindow, HasWindow and WindowTitles each open
 * their own connection to the display named by the environment, use FindWindows and close the
 * connection again. With no display they return false or an empty list. KeepRootProperty reads a
 * string property of the root window when it is built and writes that value back, or deletes the
 * property, when it is destroyed, so whatever a test puts there does not outlast the object.
 */
#include "tests/support/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <utility>
#include <vector>

namespace testx11 {
namespace {

// Mapped top-level windows (children of the root) whose name is `title`, or
// every named one when `title` is null.
std::vector<Window> FindWindows(Display* display, const std::string* title, std::vector<std::string>* names = nullptr) {
  std::vector<Window> found;
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // XQueryTree returns only the direct children of the root, so nested windows are never matched.
  // A failed query gives an empty list.
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    // Windows without a name are skipped. XFetchName allocates the name, which is freed below once
    // it has been compared and copied.
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attrs;
      // The title is compared before the attributes are fetched. IsViewable counts a window only
      // when it and all of its ancestors are mapped, so hidden windows are left out.
      if ((!title || *title == name) && XGetWindowAttributes(display, children[i], &attrs) &&
          attrs.map_state == IsViewable) {
        found.push_back(children[i]);
        if (names) names->push_back(name);
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool SendDeleteWindow(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const std::vector<Window> windows = FindWindows(display, &title);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (Window w : windows) {
    XEvent event;
    // The ClientMessage is zeroed first so that the unused data words go out as zero.
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    // This is the ICCCM form of a window-manager protocol message: the type is WM_PROTOCOLS, the
    // format is 32, the first word holds the protocol atom and the second holds a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(del);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, XSendEvent delivers the event to the client that created the
    // window, which is how a real close button reaches the program.
    XSendEvent(display, w, False, NoEventMask, &event);
  }
  XFlush(display);
  XCloseDisplay(display);
  // True as soon as any window matched, whatever XSendEvent returned for it.
  return !windows.empty();
}

bool HasWindow(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool found = !FindWindows(display, &title).empty();
  XCloseDisplay(display);
  return found;
}

std::vector<std::string> WindowTitles() {
  std::vector<std::string> names;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return names;
  FindWindows(display, nullptr, &names);
  XCloseDisplay(display);
  return names;
}

KeepRootProperty::KeepRootProperty(std::string name) : name_(std::move(name)) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const Atom atom = XInternAtom(display, name_.c_str(), False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // long_length is counted in 32-bit units, so up to 256 KiB of the property is read. Only an
  // 8-bit XA_STRING counts as present; any other type or format leaves present_ false.
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1 << 16, False, XA_STRING, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_STRING && format == 8 && data) {
    present_ = true;
    value_.assign(data, data + count);
  }
  if (data) XFree(data);
  XCloseDisplay(display);
}

KeepRootProperty::~KeepRootProperty() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const Atom atom = XInternAtom(display, name_.c_str(), False);
  // Puts back the exact bytes that were saved. When the property was absent at the start, it is
  // deleted so that a value written by the test does not stay behind.
  if (present_) {
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_STRING, 8, PropModeReplace, value_.data(),
                    static_cast<int>(value_.size()));
  } else {
    XDeleteProperty(display, DefaultRootWindow(display), atom);
  }
  // XSync waits until the server has applied the change, so a client started after the destructor
  // already reads the restored value.
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace testx11
