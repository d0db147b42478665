// The main window's message layer: command ids and private messages reach
// MainWndProc on the user-interface thread, whoever posts them and from
// whatever thread. The window toolkit installs the delivery; without it
// (before the window exists, after it is gone, in display-free tests that
// install none) a post is dropped and its payload freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers keep the values the hub has always used.
constexpr unsigned WM_CREATE = 0x0001;
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_SIZE = 0x0005;
constexpr unsigned WM_CLOSE = 0x0010;
// The window was shown (wParam 1: mapped, not minimised) or hidden (0).
constexpr unsigned WM_SHOWWINDOW = 0x0018;
constexpr unsigned WM_COPYDATA = 0x004A;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_INITMENUPOPUP = 0x0117;
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_HOTKEY = 0x0312;
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

constexpr unsigned MSG_FLUSH_SPEECH = WM_USER + 1;
constexpr unsigned MSG_STREAM_META_CHANGED = WM_USER + 3;
constexpr unsigned MSG_STREAM_DOWNLOADED = WM_USER + 4;
constexpr unsigned MSG_YT_CACHE_READY = WM_USER + 5;
// An item's open ended on its worker (the result is the payload).
constexpr unsigned MSG_ITEM_OPENED = WM_USER + 6;
// A network stream ended (the output stream is wParam); its command follows.
constexpr unsigned MSG_STREAM_ENDED = WM_USER + 11;
constexpr unsigned MSG_TRAY_NOTIFY = WM_USER + 10;
// The command line's files, read on their worker (the entries are the payload).
constexpr unsigned MSG_COMMAND_LINE_READ = WM_USER + 30;
// Files handed over by a later start, read on their worker (the entries are the payload).
constexpr unsigned MSG_HANDOFF_READ = WM_USER + 31;
// A setting changed by a key: the settings are saved after its speech.
constexpr unsigned MSG_SAVE_SETTINGS = WM_USER + 32;
// The settings writer's save failed (the folder, a std::string, is the payload).
constexpr unsigned MSG_SETTINGS_NOT_SAVED = WM_USER + 33;
// The last session's playlist, read off the window's thread at start.
constexpr unsigned MSG_PLAYBACK_STATE_READ = WM_USER + 34;
// Database writes reached the disk: their answers are due.
constexpr unsigned MSG_DATABASE_ANSWERS = WM_USER + 40;
constexpr unsigned MSG_DOWNLOAD_FINISHED = WM_USER + 101;
constexpr unsigned MSG_UPDATE_CHECK_DONE = WM_USER + 200;
constexpr unsigned MSG_UPDATE_INSTALL = WM_USER + 201;
// The video engine's event thread: end of an item, a failed load, a screenshot.
constexpr unsigned MSG_VIDEO_EVENT = WM_USER + 20;

// Message numbers are per receiver. A message posted to a dialog's handle
// reaches that dialog's receiver only, never the main window's, so a dialog's
// numbers (here, in update_download.h, youtube_dialog.h) may repeat one the
// main window or another dialog uses: MSG_YT_MORE_LOADED is WM_USER + 6, as
// MSG_ITEM_OPENED is. Only numbers sent to the same receiver must differ.

constexpr unsigned TIMER_STATUS_REFRESH = 400;
constexpr unsigned TIMER_OPEN_BATCH = 401;
constexpr unsigned TIMER_SCHEDULE_CHECK = 402;
constexpr unsigned TIMER_SCHEDULE_STOP = 403;
// One-shot: the scheduler's check goes on with its next due events.
constexpr unsigned TIMER_SCHEDULE_TURN = 404;
constexpr unsigned TIMER_HIDE_CURSOR = 410;

// Virtual keys the hub looks at in WM_KEYDOWN.
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_F11 = 0x7A;

// WM_SIZE wParam for a minimise.
constexpr WPARAM SIZE_MINIMIZED = 1;

// A heap object carried by a posted message. The layer owns it from the post
// on; the receiver sees it as lParam (a MessagePayload*) while its handler
// runs, and the layer frees it afterwards, delivered or not.
struct MessagePayload {
  virtual ~MessagePayload() = default;
};

template <typename T>
struct ValuePayload : MessagePayload {
  explicit ValuePayload(T v) : value(std::move(v)) {}
  T value;
};

// The payload of a message as the handler sees it; null when lParam is 0.
template <typename T>
T* PayloadOf(LPARAM lParam) {
  return dynamic_cast<T*>(reinterpret_cast<MessagePayload*>(lParam));
}

// Names an open dialog that takes posted messages. Ids are never reused, so
// a handle kept by a worker after its dialog closed names nothing.
struct DialogHandle {
  std::uint64_t id = 0;  // 0: no dialog
  explicit operator bool() const { return id != 0; }
};

struct PostedMessage {
  unsigned msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::unique_ptr<MessagePayload> payload;  // when set, lParam is ignored and the payload passed
  DialogHandle dialog{};                    // set: for that dialog, not the main window
};

// Delivery into the user-interface thread. Called from any thread; must not
// block. The toolkit layer installs one for the life of the process.
using PostBackend = void (*)(PostedMessage&& message);
void SetPostBackend(PostBackend backend);

// Posts to the main window. False when nothing can receive it (the message,
// and its payload, are dropped).
bool PostMainMessage(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
bool PostMainMessage(unsigned msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload);

// The receiver of delivered messages: the hub while the main window exists.
using MessageReceiver = LRESULT (*)(unsigned msg, WPARAM wParam, LPARAM lParam);
void SetMainReceiver(MessageReceiver receiver);
bool HasMainWindow();

// Runs on the user-interface thread: hands one posted message to its
// receiver (the main window's, or its dialog's, when there is one) and frees
// its payload.
void DeliverMainMessage(PostedMessage&& message);

// Messages to a dialog: background work started from a dialog reports to
// that dialog, and to nothing once it has closed. The dialog registers a
// receiver on the user-interface thread while it is open; a worker posts to
// its handle from any thread. A message reaches the receiver on the
// user-interface thread only if the dialog is still registered then;
// otherwise it is dropped and its payload freed.
using DialogReceiver = std::function<void(unsigned msg, WPARAM wParam, LPARAM lParam)>;
DialogHandle RegisterDialogReceiver(DialogReceiver receiver);
// After this returns (on the user-interface thread) the receiver is never called again.
void UnregisterDialogReceiver(DialogHandle handle);
// False when the message was dropped (no delivery, or the dialog is gone).
bool PostDialogMessage(DialogHandle handle, unsigned msg, WPARAM wParam = 0,
                       std::unique_ptr<MessagePayload> payload = nullptr);

// A dialog's registration for as long as the dialog lives.
class DialogMessages {
 public:
  explicit DialogMessages(DialogReceiver receiver) : handle_(RegisterDialogReceiver(std::move(receiver))) {}
  ~DialogMessages() { UnregisterDialogReceiver(handle_); }
  DialogMessages(const DialogMessages&) = delete;
  DialogMessages& operator=(const DialogMessages&) = delete;
  DialogHandle handle() const { return handle_; }

 private:
  DialogHandle handle_;
};

// Timers of the main window, user-interface thread only. A timer is periodic
// until killed, and setting a running timer again restarts it; each tick
// arrives as WM_TIMER with the timer id in wParam.
struct TimerBackend {
  void (*set)(unsigned id, unsigned milliseconds) = nullptr;
  void (*kill)(unsigned id) = nullptr;
};
void SetTimerBackend(const TimerBackend& backend);
void SetMainTimer(unsigned id, unsigned milliseconds);
void KillMainTimer(unsigned id);
