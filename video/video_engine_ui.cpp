/*
 * Lends the video engine the main window through a table of function pointers that
 * InstallVideoEngine hands over: the host's X11 window id, showing and hiding the host, fullscreen
 * and the subtitle dialog. The host comes from PlayerState.video_host and the frame is its
 * top-level parent, and each step returns early when either is missing. Fullscreen is tracked in
 * PlayerState.fullscreen, which SetFullscreen updates even without a frame.
 */
#include "video/video_engine_ui.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/window.h>

#include "core/player_state.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "video/video_open.h"

namespace {

wxWindow* Host() { return static_cast<wxWindow*>(PlayerState.video_host); }

wxFrame* Frame() {
  wxWindow* host = Host();
  return host ? wxDynamicCast(wxGetTopLevelParent(host), wxFrame) : nullptr;
}

// Returns 0 when there is no host, so the engine is refused rather than started without a window.
std::int64_t HostWindowId() {
  wxWindow* host = Host();
  if (!host) return 0;
  // The widget must be realized before it has a GdkWindow to ask for; the drawing window is
  // preferred, then the widget's own.
  gtk_widget_realize(host->GetHandle());
  GdkWindow* window = host->GTKGetDrawingWindow();
  if (!window) window = gtk_widget_get_window(host->GetHandle());
  // mpv draws into an X11 window of its own inside this one.
  if (!window || !GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window)) return 0;
  return static_cast<std::int64_t>(gdk_x11_window_get_xid(window));
}

void ShowHost() {
  wxWindow* host = Host();
  wxFrame* frame = Frame();
  if (!host || !frame) return;
  host->Show();
  const wxSize size = frame->GetSize();
  // In a window, a frame left at 500 x 150 by LeaveVideoLayout is below 640 x 400 and grows to 854
  // x 530, while a 700 x 450 frame keeps its size.
  if (!PlayerState.fullscreen && (size.x < 640 || size.y < 400)) frame->SetSize(854, 530);
  // Lays the frame's children out again now that the host is shown.
  frame->SendSizeEvent();
}

void SetFullscreen(bool on) {
  wxFrame* frame = Frame();
  // Set before the frame check, so the flag follows the request even when there is no frame.
  PlayerState.fullscreen = on;
  if (!on) {
    // Leaving fullscreen stops the cursor-hiding timer and shows the cursor again.
    KillMainTimer(TIMER_HIDE_CURSOR);
    if (GetShellOps().setCursorHidden) GetShellOps().setCursorHidden(false);
  }
  if (!frame) return;
  // The menu bar is hidden, not taken off: its translation and check marks stay.
  frame->ShowFullScreen(on, wxFULLSCREEN_ALL);
  frame->SendSizeEvent();
}

void LeaveVideoLayout() {
  // The menu bar must come back whenever the video goes.
  if (PlayerState.fullscreen) SetFullscreen(false);
  wxWindow* host = Host();
  wxFrame* frame = Frame();
  // With the host already hidden nothing is resized, so repeated calls leave the window's size
  // alone.
  if (!host || !frame || !host->IsShown()) return;
  host->Hide();
  frame->SetSize(500, 150);
  frame->SendSizeEvent();
}

// On cancel, answers false and leaves *path untouched.
bool ChooseSubtitleFile(std::wstring* path) {
  wxFileDialog dialog(GetOwnerWindow(), wxEmptyString, wxEmptyString, wxEmptyString,
                      CaseFoldedFilter("Subtitle Files|*.srt;*.ass;*.ssa;*.sub;*.vtt|All Files|*"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  *path = dialog.GetPath().ToStdWstring();
  return true;
}

}  // namespace

// SetVideoWindowOps keeps its own copy of this table.
void InstallVideoEngine() {
  VideoWindowOps window;
  window.hostWindowId = &HostWindowId;
  window.showHost = &ShowHost;
  window.leaveVideoLayout = &LeaveVideoLayout;
  window.toggleFullscreen = &ToggleVideoFullscreen;
  window.chooseSubtitleFile = &ChooseSubtitleFile;
  SetVideoWindowOps(window);
}

void ToggleVideoFullscreen() {
  SetFullscreen(!PlayerState.fullscreen);
  // Spoken after the change, so the word names the new state.
  SpeakWString(Translate(PlayerState.fullscreen ? "Fullscreen" : "Windowed"), true);
}

