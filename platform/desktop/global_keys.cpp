#include "platform/desktop/global_keys.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/desktop/messages.h"

namespace desktop {
namespace {

struct KeyRow {
  std::uint32_t vk;
  unsigned long keysym;
  const wchar_t* name;  // null: the key has no name
};

// Windows' English names, except that the navigation keys are named as
// themselves rather than as their keypad twins.
const KeyRow kKeys[] = {
    {0x08, XK_BackSpace, L"Backspace"}, {0x09, XK_Tab, L"Tab"}, {0x0D, XK_Return, L"Enter"},
    {0x13, XK_Pause, L"Pause"}, {0x1B, XK_Escape, L"Esc"}, {0x20, XK_space, L"Space"},
    {0x21, XK_Prior, L"Page Up"}, {0x22, XK_Next, L"Page Down"}, {0x23, XK_End, L"End"},
    {0x24, XK_Home, L"Home"}, {0x25, XK_Left, L"Left"}, {0x26, XK_Up, L"Up"}, {0x27, XK_Right, L"Right"},
    {0x28, XK_Down, L"Down"}, {0x2C, XK_Print, L"Prnt Scrn"}, {0x2D, XK_Insert, L"Insert"},
    {0x2E, XK_Delete, L"Delete"},
    {0x60, XK_KP_0, L"Num 0"}, {0x61, XK_KP_1, L"Num 1"}, {0x62, XK_KP_2, L"Num 2"}, {0x63, XK_KP_3, L"Num 3"},
    {0x64, XK_KP_4, L"Num 4"}, {0x65, XK_KP_5, L"Num 5"}, {0x66, XK_KP_6, L"Num 6"}, {0x67, XK_KP_7, L"Num 7"},
    {0x68, XK_KP_8, L"Num 8"}, {0x69, XK_KP_9, L"Num 9"}, {0x6A, XK_KP_Multiply, L"Num *"},
    {0x6B, XK_KP_Add, L"Num +"}, {0x6C, XK_KP_Separator, nullptr}, {0x6D, XK_KP_Subtract, L"Num -"},
    {0x6E, XK_KP_Decimal, L"Num Del"}, {0x6F, XK_KP_Divide, L"Num /"},
    {0xAD, XF86XK_AudioMute, nullptr}, {0xAE, XF86XK_AudioLowerVolume, nullptr},
    {0xAF, XF86XK_AudioRaiseVolume, nullptr}, {0xB0, XF86XK_AudioNext, nullptr},
    {0xB1, XF86XK_AudioPrev, nullptr}, {0xB2, XF86XK_AudioStop, nullptr}, {0xB3, XF86XK_AudioPlay, nullptr},
    // Punctuation where the US layout has it, as Windows' OEM codes do.
    {0xBA, XK_semicolon, L";"}, {0xBB, XK_equal, L"="}, {0xBC, XK_comma, L","}, {0xBD, XK_minus, L"-"},
    {0xBE, XK_period, L"."}, {0xBF, XK_slash, L"/"}, {0xC0, XK_grave, L"`"}, {0xDB, XK_bracketleft, L"["},
    {0xDC, XK_backslash, L"\\"}, {0xDD, XK_bracketright, L"]"}, {0xDE, XK_apostrophe, L"'"},
};

struct Grab {
  int id;
  std::uint32_t modifiers;
  std::uint32_t vk;
  unsigned keycode = 0;  // 0: not held
  unsigned mask = 0;
};

// The UI thread grabs and dispatches; the lock only keeps a stray caller safe.
std::mutex g_mutex;
Display* g_display = nullptr;
std::vector<Grab> g_grabs;
// The requests another client's grab refused (BadAccess), by serial.
std::vector<unsigned long> g_refused_serials;
// Errors from our grabs carry serials from here on; older ones belong to
// whoever asked before, so they go on to the handler that was there.
unsigned long g_first_serial = 0;
XErrorHandler g_previous_handler = nullptr;
// Read once per display and keyboard mapping: each read is a round trip.
unsigned g_num_lock_mask = 0;

int CatchGrabError(Display* display, XErrorEvent* error) {
  if (error->serial < g_first_serial) return g_previous_handler ? g_previous_handler(display, error) : 0;
  if (error->error_code == BadAccess) g_refused_serials.push_back(error->serial);
  return 0;
}

unsigned ReadNumLockMask(Display* display) {
  unsigned mask = 0;
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return Mod2Mask;
  for (int m = 0; m < 8 && numLock; ++m) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[m * map->max_keypermod + k] == numLock) mask |= 1u << m;
    }
  }
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

unsigned LockVariant(Display* display, int i) {
  if (g_num_lock_mask == 0) g_num_lock_mask = ReadNumLockMask(display);
  const unsigned numLock = g_num_lock_mask;
  const unsigned variants[] = {0, LockMask, numLock, LockMask | numLock};
  return variants[i];
}

unsigned X11Mask(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kHotkeyAlt) mask |= Mod1Mask;
  if (modifiers & kHotkeyCtrl) mask |= ControlMask;
  if (modifiers & kHotkeyShift) mask |= ShiftMask;
  if (modifiers & kHotkeyWin) mask |= Mod4Mask;
  return mask;
}

void Release(Grab& g) {
  if (!g_display || g.keycode == 0) return;
  // Another binding with the same combination keeps the server's grab.
  for (const Grab& other : g_grabs) {
    if (&other != &g && other.keycode == g.keycode && other.mask == g.mask) {
      g.keycode = 0;
      return;
    }
  }
  const Window root = DefaultRootWindow(g_display);
  for (int i = 0; i < 4; ++i) XUngrabKey(g_display, static_cast<int>(g.keycode), g.mask | LockVariant(g_display, i), root);
  XFlush(g_display);
  g.keycode = 0;
}

// The key and mask `g` grabs on this keyboard; false when it cannot be grabbed.
bool Combination(const Grab& g, unsigned* code, unsigned* mask) {
  if (g.modifiers & ~kHotkeyKnownModifiers) return false;
  const unsigned long keysym = KeysymForVirtualKey(g.vk);
  if (keysym == 0) return false;
  *code = XKeysymToKeycode(g_display, keysym);
  *mask = X11Mask(g.modifiers);
  return *code != 0;
}

// Grabs each of `grabs` (their keycodes set on success, 0 on failure) with a
// single round trip for all of them: a combination another client holds
// fails asynchronously, with BadAccess, and the serials tell which one.
std::vector<bool> TakeAll(const std::vector<Grab*>& grabs) {
  std::vector<bool> taken(grabs.size(), false);
  if (!g_display) {
    for (Grab* g : grabs) g->keycode = 0;
    return taken;
  }
  struct Pending {
    bool asked = false;                 // it has a combination on this keyboard
    int owner = -1;                     // a grab of this batch already asking for the combination
    bool sent = false;                  // its four requests went to the server
    unsigned long first = 0, last = 0;  // their serials
  };
  std::vector<Pending> pending(grabs.size());
  const Window root = DefaultRootWindow(g_display);
  LockVariant(g_display, 0);
  g_refused_serials.clear();
  g_first_serial = NextRequest(g_display);
  g_previous_handler = XSetErrorHandler(&CatchGrabError);
  for (std::size_t n = 0; n < grabs.size(); ++n) {
    Grab& g = *grabs[n];
    Pending& p = pending[n];
    g.keycode = 0;
    unsigned code = 0, mask = 0;
    if (!Combination(g, &code, &mask)) continue;
    // X11 lets us grab a combination twice; the first binding is the one dispatched.
    bool held = false;
    for (const Grab& other : g_grabs) {
      const bool inBatch = std::find(grabs.begin(), grabs.end(), &other) != grabs.end();
      held = held || (!inBatch && other.keycode == code && other.mask == mask);
    }
    for (std::size_t m = 0; m < n && !held && p.owner < 0; ++m) {
      if (pending[m].asked && grabs[m]->keycode == code && grabs[m]->mask == mask) p.owner = static_cast<int>(m);
    }
    g.keycode = code;
    g.mask = mask;
    p.asked = true;
    if (held || p.owner >= 0) continue;
    p.sent = true;
    p.first = NextRequest(g_display);
    for (int i = 0; i < 4; ++i) XGrabKey(g_display, code, mask | LockVariant(g_display, i), root, False, GrabModeAsync, GrabModeAsync);
    p.last = NextRequest(g_display) - 1;
  }
  XSync(g_display, False);
  XSetErrorHandler(g_previous_handler);
  g_previous_handler = nullptr;
  bool released = false;
  for (std::size_t n = 0; n < grabs.size(); ++n) {
    const Pending& p = pending[n];
    if (!p.asked) continue;
    bool refused = false;
    if (p.owner >= 0) {
      refused = !taken[static_cast<std::size_t>(p.owner)];
    } else if (p.sent) {
      for (unsigned long serial : g_refused_serials) refused = refused || (serial >= p.first && serial <= p.last);
      if (refused) {
        for (int i = 0; i < 4; ++i) XUngrabKey(g_display, grabs[n]->keycode, grabs[n]->mask | LockVariant(g_display, i), root);
        released = true;
      }
    }
    if (refused) grabs[n]->keycode = 0;
    taken[n] = !refused;
  }
  if (released) XSync(g_display, False);
  return taken;
}


}  // namespace

unsigned long KeysymForVirtualKey(std::uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const KeyRow& row : kKeys) {
    if (row.vk == vk) return row.keysym;
  }
  return 0;
}

std::uint32_t VirtualKeyForKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint32_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint32_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint32_t>('0' + (keysym - XK_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint32_t>(0x70 + (keysym - XK_F1));
  // The keypad's navigation symbols (Num Lock off) are its digit keys.
  static const struct {
    unsigned long keysym;
    std::uint32_t vk;
  } kKeypad[] = {{XK_KP_Insert, 0x60}, {XK_KP_End, 0x61}, {XK_KP_Down, 0x62}, {XK_KP_Next, 0x63},
                 {XK_KP_Left, 0x64}, {XK_KP_Begin, 0x65}, {XK_KP_Right, 0x66}, {XK_KP_Home, 0x67},
                 {XK_KP_Up, 0x68}, {XK_KP_Prior, 0x69}, {XK_KP_Delete, 0x6E}, {XK_KP_Enter, 0x0D},
                 {XK_ISO_Left_Tab, 0x09}};
  for (const auto& k : kKeypad) {
    if (k.keysym == keysym) return k.vk;
  }
  for (const KeyRow& row : kKeys) {
    if (row.keysym == keysym) return row.vk;
  }
  return 0;
}

std::wstring VirtualKeyName(std::uint32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::wstring(1, static_cast<wchar_t>(vk));
  if (vk >= 0x70 && vk <= 0x87) return L"F" + std::to_wstring(vk - 0x70 + 1);
  for (const KeyRow& row : kKeys) {
    if (row.vk == vk) return row.name ? row.name : L"";
  }
  return L"";
}

void SetHotkeyDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (display == g_display) return;
  for (Grab& g : g_grabs) Release(g);
  g_display = display;
  g_num_lock_mask = 0;
  std::vector<Grab*> all;
  for (Grab& g : g_grabs) all.push_back(&g);
  TakeAll(all);
}

bool HasHotkeyDisplay() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_display != nullptr;
}

std::vector<bool> GrabHotkeys(const std::vector<HotkeyRequest>& requests) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const HotkeyRequest& r : requests) {
    for (auto it = g_grabs.begin(); it != g_grabs.end(); ++it) {
      if (it->id == r.id) {
        Release(*it);
        g_grabs.erase(it);
        break;
      }
    }
  }
  if (!g_display) return std::vector<bool>(requests.size(), false);
  const std::size_t first = g_grabs.size();
  for (const HotkeyRequest& r : requests) g_grabs.push_back(Grab{r.id, r.modifiers, r.vk});
  std::vector<Grab*> batch;
  for (std::size_t i = first; i < g_grabs.size(); ++i) batch.push_back(&g_grabs[i]);
  const std::vector<bool> taken = TakeAll(batch);
  for (std::size_t i = requests.size(); i-- > 0;) {
    if (!taken[i]) g_grabs.erase(g_grabs.begin() + static_cast<std::ptrdiff_t>(first + i));
  }
  return taken;
}

bool GrabHotkey(int id, std::uint32_t modifiers, std::uint32_t vk) { return GrabHotkeys({{id, modifiers, vk}})[0]; }

void UngrabHotkey(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_grabs.begin(); it != g_grabs.end(); ++it) {
    if (it->id == id) {
      Release(*it);
      g_grabs.erase(it);
      return;
    }
  }
}

void RegrabAllHotkeys() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display) return;
  for (Grab& g : g_grabs) Release(g);
  g_num_lock_mask = 0;  // Num Lock may sit on another modifier now
  std::vector<Grab*> all;
  for (Grab& g : g_grabs) all.push_back(&g);
  const std::vector<bool> taken = TakeAll(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!taken[i]) LogLine("INIT", "Global hotkey " + std::to_string(all[i]->id) + " not grabbed after a keyboard change");
  }
}

int HotkeyIdForKeyPress(unsigned keycode, unsigned state) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display) return -1;
  const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  for (const Grab& g : g_grabs) {
    if (g.keycode != 0 && g.keycode == keycode && g.mask == (state & relevant)) return g.id;
  }
  return -1;
}

bool HandleHotkeyEvent(const XEvent* event) {
  if (!event || event->type != KeyPress) return false;
  const int id = HotkeyIdForKeyPress(event->xkey.keycode, event->xkey.state);
  if (id < 0) return false;
  PostMainMessage(WM_HOTKEY, static_cast<WPARAM>(id), 0);
  return true;
}

}  // namespace desktop
