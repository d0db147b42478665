#include "app/main_window_ui.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <fmt/xchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>

#include "app/command_table.h"
#include "app/handoff.h"
#include "app/install_list_ui.h"
#include "app/key_translate.h"
#include "app/main_window.h"
#include "app/menu_bar_ui.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/accessibility_bus.h"
#include "platform/desktop/global_keys_ui.h"
#include "platform/desktop/heartbeat_ui.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/messages_ui.h"
#include "platform/desktop/mpris.h"
#include "platform/desktop/status_notifier.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/page_keys_ui.h"
#include "platform/desktop/profile.h"
#include "platform/desktop/screen_reader_ui.h"
#include "platform/desktop/toolkit_start_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "player/window_title.h"
#include "resources/menu.h"
#include "settings/recent_files_ui.h"
#include "settings/tray_ui.h"

namespace {

class TallowbrineApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  int exitCode = 0;
};

// Boxes OpMessageBox is running: each lives on the stack of the code that
// asked for it, so the window that owns it must outlive its return.
int g_boxes_running = 0;
TallowbrineApp* App();

// True while a box of ours or a modal dialog still runs its own loop.
bool ModalLoopRunning() {
  if (g_boxes_running > 0) return true;
  const wxEventLoopBase* active = wxEventLoopBase::GetActive();
  const wxEventLoopBase* main = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
  return active && main && active != main;
}

// Every modal dialog and box, the toolkit's own ones too, passes here: once
// the last one has closed, what waited for it (files handed over meanwhile)
// is let go.
class ModalWatch : public wxModalDialogHook {
 protected:
  int Enter(wxDialog*) override {
    ++open_;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {
    if (open_ > 0 && --open_ == 0) OnModalLoopEnded();
  }

 private:
  int open_ = 0;
};

// Check marks and the translation asked for before the menus have items.
std::map<int, bool> g_menu_checks;
bool g_menus_translated = false;

class MainFrame : public wxFrame {
 public:
  MainFrame()
      : wxFrame(nullptr, wxID_ANY, "Tallowbrine", wxDefaultPosition, wxSize(500, 150), wxDEFAULT_FRAME_STYLE) {
    // The titles now, so the bar has its height; the items come in FillMenus.
    auto* bar = new wxMenuBar;
    for (std::size_t i = 0; i < kMainMenuCount; ++i) bar->Append(new wxMenu, wxString::FromUTF8(kMainMenu[i].label));
    AdoptLoadedFonts();  // before the first text is measured: the menu bar's
    SetMenuBar(bar);

    // The focus stays on this panel, so the char hook sees every key first.
    keys_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE);
    SetAccessibleName(keys_, "Tallowbrine");

    CreateStatusArea();

    // Video host: a native child window the video engine draws into; hidden until a video shows.
    video_ = new wxWindow(this, wxID_ANY, wxPoint(0, 0), wxSize(100, 100), wxBORDER_NONE);
    video_->SetBackgroundColour(*wxBLACK);
    video_->Hide();
    PlayerState.video_host = video_;

    Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
    Bind(wxEVT_MENU, &MainFrame::OnMenu, this);
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
      FillMenus();
      // The Recent Files submenu is rebuilt whenever a menu of the bar opens.
      StopSpeaking();
      if (e.IsPopup()) SelectInitialItem(e.GetMenu());
      if (!e.IsPopup()) UpdateRecentFilesMenu(GetMenuBar());
      MainWndProc(WM_INITMENUPOPUP, 0, 0);
      e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    g_signal_connect(GetHandle(), "destroy-event", G_CALLBACK(&MainFrame::OnDestroyedFromOutside), this);
    closeRetry_.SetOwner(this);
    Bind(wxEVT_TIMER, &MainFrame::OnCloseRetry, this, closeRetry_.GetId());
    Bind(wxEVT_SIZE, &MainFrame::OnSize, this);
    Bind(wxEVT_ICONIZE, [](wxIconizeEvent& e) {
      MainWndProc(WM_SHOWWINDOW, e.IsIconized() ? 0 : 1, 0);
      if (e.IsIconized()) MainWndProc(WM_SIZE, SIZE_MINIMIZED, 0);
      e.Skip();
    });
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
      if (e.GetEventObject() == this) MainWndProc(WM_SHOWWINDOW, e.IsShown() && !IsIconized() ? 1 : 0, 0);
      e.Skip();
    });
    for (wxWindow* w : {static_cast<wxWindow*>(keys_), video_}) {
      w->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent& e) {
        if (MainWndProc(WM_LBUTTONDBLCLK, 0, 0) == kDefaultHandling) e.Skip();
      });
      w->Bind(wxEVT_RIGHT_UP, [](wxMouseEvent& e) {
        if (MainWndProc(WM_RBUTTONUP, 0, 0) == kDefaultHandling) e.Skip();
      });
      w->Bind(wxEVT_MOTION, [](wxMouseEvent& e) {
        MainWndProc(WM_MOUSEMOVE, 0, 0);
        e.Skip();
      });
    }
    // A click elsewhere must not leave the focus where the keys go unseen.
    keys_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      wxWindow* to = e.GetWindow();
      if (to && to != keys_ && wxGetTopLevelParent(to) == this) CallAfter([this] { keys_->SetFocus(); });
    });
  }

  void SetStatusPart(int part, const wxString& text) {
    if (part < 0 || part >= 3) return;
    // The same text again would only lay the labels out once more.
    if (status_[part]->GetLabel() == text) return;
    status_[part]->SetLabel(text);
    // Orca reads the labels' accessible names.
    SetAccessibleName(status_[part], text);
    LayoutChildren();
  }

  void ShowVideoPopup() {
    wxMenu menu;
    for (std::size_t i = 0; i < kVideoPopupMenuCount; ++i) {
      const MenuEntry& e = kVideoPopupMenu[i];
      if (e.kind == MenuEntryKind::Separator) {
        menu.AppendSeparator();
      } else {
        menu.Append(ToWxId(e.command), wxString(Translate(e.label)));
      }
    }
    PopupMenu(&menu);
  }

  void SetCursorHidden(bool hidden) {
    const wxCursor& cursor = hidden ? wxCursor(wxCURSOR_BLANK) : wxNullCursor;
    SetCursor(cursor);
    video_->SetCursor(cursor);
    keys_->SetCursor(cursor);
  }

  // The menus' items, a few hundred toolkit objects the window's first
  // showing does not need: made once it is on its way to the screen, or
  // when a menu opens before that.
  void FillMenus() {
    if (menusFilled_) return;
    menusFilled_ = true;
    wxMenuBar* bar = GetMenuBar();
    for (std::size_t i = 0; i < kMainMenuCount && i < bar->GetMenuCount(); ++i) {
      std::size_t index = 0;
      FillMenu(bar->GetMenu(i), kMainMenu[i].entries, kMainMenu[i].count, &index);
    }
    for (const auto& [command, checked] : g_menu_checks) CheckMenuItemOf(bar, command, checked);
    g_menu_checks.clear();
    if (g_menus_translated) {
      TranslateMenu(bar);
      ShowRefusedKeyTexts(bar);
    }
  }
  bool menusFilled() const { return menusFilled_; }

  ~MainFrame() override;

  void FocusKeys() { keys_->SetFocus(); }
  // True while a close waits for open boxes to return.
  bool closing() const { return closeRetry_.IsRunning(); }
  bool destroyed = false;

 private:
  void CreateStatusArea() {
    statusPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    SetAccessibleRole(statusPanel_, ATK_ROLE_STATUSBAR);
    SetAccessibleName(statusPanel_, wxString(Translate("Status bar")));
    for (int i = 0; i < 3; ++i) status_[i] = new wxStaticText(statusPanel_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    status_[0]->SetLabel("--:-- / --:--");
    SetAccessibleName(status_[0], "--:-- / --:--");
  }

  void LayoutChildren() {
    const wxSize client = GetClientSize();
    // A fullscreen video takes the whole window; the status bar comes back with the window.
    statusPanel_->Show(!PlayerState.fullscreen);
    const int h = PlayerState.fullscreen ? 0 : status_[0]->GetBestSize().y + 4;
    statusPanel_->SetSize(0, client.y - h, client.x, h);
    // Parts end at 200 and 300 pixels; the last takes the rest. Hidden in
    // fullscreen, they keep their sizes (GTK refuses a negative height).
    if (!PlayerState.fullscreen) {
      status_[0]->SetSize(2, 2, 196, h - 4);
      status_[1]->SetSize(202, 2, 96, h - 4);
      status_[2]->SetSize(302, 2, client.x > 304 ? client.x - 304 : 1, h - 4);
    }
    const int top = client.y - h > 0 ? client.y - h : 0;
    keys_->SetSize(0, 0, client.x, top);
    video_->SetSize(0, 0, client.x, top);
  }

  void OnSize(wxSizeEvent& e) {
    LayoutChildren();
    MainWndProc(WM_SIZE, 0, 0);
  }

  void OnMenu(wxCommandEvent& e) {
    const int id = FromWxId(e.GetId());
    if (!FindCommand(id)) {
      e.Skip();
      return;
    }
    MainWndProc(WM_COMMAND, static_cast<WPARAM>(id), 0);
  }

  void OnCharHook(wxKeyEvent& e) {
    // Any key, a lone Ctrl too, means the user moved on: our sentence must
    // not hold up what the screen reader says about the key.
    StopSpeaking();
    // While the menu bar or a menu has the keyboard (F10, a click, Alt+letter),
    // every key belongs to it: arrows walk the menus, Escape leaves them.
    if (MenusActive()) {
      e.Skip();
      return;
    }
    KeyPress press;
    press.keysym = e.GetRawKeyCode();
    press.hardwareCode = e.GetRawKeyFlags();
    press.ctrl = e.RawControlDown();
    press.shift = e.ShiftDown();
    press.alt = e.AltDown();
    // The key's own symbols without modifiers and with Shift alone tell
    // whether Shift or AltGr produced the symbol pressed.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint plain = 0;
    guint shifted = 0;
    if (keymap &&
        gdk_keymap_translate_keyboard_state(keymap, press.hardwareCode, static_cast<GdkModifierType>(0), 0, &plain,
                                            nullptr, nullptr, nullptr) &&
        gdk_keymap_translate_keyboard_state(keymap, press.hardwareCode, GDK_SHIFT_MASK, 0, &shifted, nullptr,
                                            nullptr, nullptr)) {
      const guint pressed = gdk_keyval_to_upper(press.keysym);
      press.shiftMadeSymbol = press.shift && gdk_keyval_to_upper(plain) != pressed;
      press.altGrMadeSymbol = gdk_keyval_to_upper(plain) != pressed && gdk_keyval_to_upper(shifted) != pressed;
    }
    const int command = TranslateKey(press);
    if (command != 0) {
      // Consumed: GTK's menu accelerators never see this key.
      MainWndProc(WM_COMMAND, static_cast<WPARAM>(command), 0);
      return;
    }
    WPARAM vk = 0;
    if (e.GetKeyCode() == WXK_ESCAPE) vk = VK_ESCAPE;
    if (e.GetKeyCode() == WXK_F11) vk = VK_F11;
    if (vk && MainWndProc(WM_KEYDOWN, vk, 0) != kDefaultHandling) return;
    e.Skip();
  }

  bool MenusActive() const {
    GtkWidget* grab = gtk_grab_get_current();
    return grab && GTK_IS_MENU_SHELL(grab);
  }

  void OnClose(wxCloseEvent& e) {
    if (destroyed) return;
    // A box or dialog open in a loop of its own (a failure box, say) is a
    // child of this window living on the stack of the code that opened it:
    // destroying the window under it would free it twice. It is answered
    // first, and the close waits until every such loop has returned. A posted
    // retry would come back inside the same loop at once, so a timer paces
    // the wait; the bound keeps a box that never returns from holding the
    // close forever.
    if (InsideModalLoop()) {
      EndModalDialogs();
      if (!closeRetry_.IsRunning()) {
        closeWaitTicks_ = 0;
        closeRetry_.Start(kCloseRetryMs);
      }
      return;
    }
    RunShutdown();
  }

  // Another client destroyed our X window (as `xdotool windowclose` does,
  // past the window manager): GTK would destroy the widget under wx and the
  // process would live on without a window, holding the single instance.
  // It ends as a close does; the widget stays until that close destroys it.
  static gboolean OnDestroyedFromOutside(GtkWidget*, GdkEvent*, gpointer data) {
    auto* frame = static_cast<MainFrame*>(data);
    if (!frame->destroyed) frame->CallAfter([frame] { frame->Close(true); });
    return TRUE;
  }

  void OnCloseRetry(wxTimerEvent&) {
    if (destroyed) {
      closeRetry_.Stop();
      return;
    }
    if (!InsideModalLoop()) {
      RunShutdown();
      return;
    }
    EndModalDialogs();
    if (++closeWaitTicks_ < kCloseWaitTicks) return;
    // A loop that never returns: what the shutdown saves is saved, and the
    // process ends here, since destroying the window under the loop would
    // crash.
    closeRetry_.Stop();
    destroyed = true;
    MainWndProc(WM_DESTROY, 0, 0);
    profile::FlushWrites();
    std::fflush(nullptr);
    _exit(App() ? App()->exitCode : 0);
  }

  void RunShutdown() {
    destroyed = true;
    closeRetry_.Stop();
    // The shutdown runs while every child still exists.
    MainWndProc(WM_DESTROY, 0, 0);
    SetWindowTitleSink(nullptr);
    PlayerState.video_host = nullptr;
    Destroy();
  }

  static bool InsideModalLoop() { return ModalLoopRunning(); }

  // Ends every modal dialog and native box; true when there was one.
  static bool EndModalDialogs() {
    bool ended = false;
    std::vector<void*> wxOwned;
    for (wxWindow* w : wxTopLevelWindows) {
      // dynamic_cast: wxDynamicCast downcasts before it checks, undefined for the frame.
      auto* dialog = dynamic_cast<wxDialog*>(w);
      if (dialog && dialog->IsModal()) {
        wxOwned.push_back(dialog->GetHandle());
        dialog->EndModal(wxID_CANCEL);
        ended = true;
      }
    }
    // wx's message box is GTK's own dialog, run by gtk_dialog_run.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
      if (std::find(wxOwned.begin(), wxOwned.end(), w->data) != wxOwned.end()) continue;
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
      ended = true;
    }
    g_list_free(windows);
    return ended;
  }
  // About 10 s at 20 ms a tick.
  static constexpr int kCloseRetryMs = 20;
  static constexpr int kCloseWaitTicks = 500;
  wxTimer closeRetry_;
  int closeWaitTicks_ = 0;

  bool menusFilled_ = false;
  wxPanel* keys_ = nullptr;
  wxPanel* statusPanel_ = nullptr;
  wxStaticText* status_[3] = {nullptr, nullptr, nullptr};
  wxWindow* video_ = nullptr;
};

MainFrame* g_frame = nullptr;
MessageBoxFn g_test_message_box = nullptr;

MainFrame::~MainFrame() {
  if (g_frame == this) {
    g_frame = nullptr;
    SetMainWindow(nullptr);
  }
}

TallowbrineApp* App() { return static_cast<TallowbrineApp*>(wxTheApp); }

// --- window operations lent to the hub ------------------------------------------

void OpClose() {
  if (g_frame && !g_frame->destroyed) g_frame->Close(true);
}

void OpQuit(int code) {
  if (App()) App()->exitCode = code;
  if (wxTheApp) wxTheApp->ExitMainLoop();
}

void OpCheckMenuItem(int command, bool checked) {
  if (!g_frame || !g_frame->GetMenuBar()) return;
  if (!g_frame->menusFilled()) {
    g_menu_checks[command] = checked;
    return;
  }
  CheckMenuItemOf(g_frame->GetMenuBar(), command, checked);
}

void OpTranslateMenu() {
  g_menus_translated = true;
  if (!g_frame || !g_frame->GetMenuBar()) return;
  TranslateMenu(g_frame->GetMenuBar());
  ShowRefusedKeyTexts(g_frame->GetMenuBar());
}

int OpMessageBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo) {
  long style = yesNo ? wxYES_NO : wxOK;
  switch (icon) {
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    case MessageIcon::Warning: style |= wxICON_WARNING; break;
    case MessageIcon::Error: style |= wxICON_ERROR; break;
    case MessageIcon::Question: style |= wxICON_QUESTION; break;
  }
  // Every question asked with the question icon removes something
  // (unsubscribe, clear the history or the cache): No holds the focus, so
  // Enter pressed by habit removes nothing.
  if (yesNo && icon == MessageIcon::Question) style |= wxNO_DEFAULT;
  // The program is closing: no new box, the answer of a dismissed one.
  if (g_frame && (g_frame->destroyed || g_frame->closing())) return 1;
  wxWindow* owner = GetOwnerWindow();
  StopSpeakingForDialog();
  int r = wxID_CANCEL;
  {
    ++g_boxes_running;
    // A box may name a file whose name is not UTF-8 (Cannot play file:).
    wxMessageDialog dialog(owner, ReadableText(text), caption, style);
    // The program's own Yes and No, with the mnemonics GTK's stock labels had.
    if (yesNo) dialog.SetYesNoLabels(L"&" + wxString(Translate("BTN_YES")), L"&" + wxString(Translate("BTN_NO")));
    r = dialog.ShowModal();
    --g_boxes_running;
  }
  if (g_frame && owner == g_frame && !g_frame->closing()) g_frame->FocusKeys();
  return r == wxID_YES ? 6 : r == wxID_NO ? 7 : 1;
}

void OpReadClipboard(std::vector<std::wstring>* paths, std::wstring* plain) {
  if (!wxTheClipboard->Open()) return;
  wxFileDataObject files;
  if (wxTheClipboard->IsSupported(wxDF_FILENAME) && wxTheClipboard->GetData(files)) {
    for (const wxString& f : files.GetFilenames()) paths->push_back(f.ToStdWstring());
  }
  wxTextDataObject text;
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(text)) {
    *plain = text.GetText().ToStdWstring();
  }
  wxTheClipboard->Close();
}

void OpShowVideoPopup() {
  if (g_frame) g_frame->ShowVideoPopup();
}

void OpSetCursorHidden(bool hidden) {
  if (g_frame) g_frame->SetCursorHidden(hidden);
}

bool OpCursorInWindow() { return g_frame && g_frame->GetScreenRect().Contains(wxGetMousePosition()); }

void OpBringToFront() {
  if (!g_frame) return;
  if (!g_frame->IsShown()) g_frame->Show();
  if (g_frame->IsIconized()) g_frame->Iconize(false);
  g_frame->Raise();
  if (!ModalLoopRunning()) {
    g_frame->FocusKeys();
    return;
  }
  // A dialog or box still waits for an answer: it is what gets the keys.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_window_get_modal(window) && gtk_widget_get_mapped(GTK_WIDGET(window))) gtk_window_present(window);
  }
  g_list_free(windows);
}

void OpSetStatusText(int part, const std::wstring& text) {
  if (g_frame) g_frame->SetStatusPart(part, wxString(ReadableText(text)));
}

bool OpScreenReaderReadsTitle() { return g_frame && g_frame->IsActive() && NameChangesAreListenedTo(); }

void SetFrameTitle(const std::wstring& title) {
  if (g_frame) g_frame->SetTitle(wxString(title));
}

}  // namespace

bool StartToolkit(int& argc, char** argv) {
  PrepareToolkit(GetLanguageCode());
  wxApp::SetInstance(new TallowbrineApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
    // Without a display no box can say what is wrong: the terminal is told.
    if (!gdk_display_get_default()) {
      const char* name = gdk_get_display_arg_name();
      if (!name || !*name) name = std::getenv("DISPLAY");
      if (name && *name) {
        std::fprintf(stderr, "tallowbrine: cannot open display %s\n", name);
      } else {
        std::fprintf(stderr, "tallowbrine: cannot open display: DISPLAY is not set\n");
      }
      return false;
    }
    std::fprintf(stderr, "%s\n", WideToUtf8(Translate("Failed to register window class.")).c_str());
    return false;
  }
  SettleStartedToolkit();
  // Before the toolkit's settings are made (the first Install below makes
  // them, loading the theme): the fonts load meanwhile.
  StartLoadingFonts();
  InstallDialogNaming();
  InstallFieldSelectionAfterFocus();
  InstallNotebookPageKeys();
  InstallNoteDescriptions();
  InstallChooserTitleNotice([](const char* title) { SpeakCString(title, true); });
  KeyboardList::SetEmptyListNotice([] { Say("List is empty"); });
  // A dialog that opens is what the user hears next (events no window
  // handles end at the application). Only its showing counts: it becomes
  // active again whenever its menu or a box or dialog of its own closes, and
  // what the command chosen there has just said must be heard.
  wxTheApp->Bind(wxEVT_SHOW, [](wxShowEvent& e) {
    if (e.IsShown() && dynamic_cast<wxDialog*>(e.GetEventObject())) StopSpeakingForDialog();
    e.Skip();
  });
  StartMessageDelivery();
  return true;
}

bool CreateMainWindow() {
  ShellOps ops;
  ops.close = &OpClose;
  ops.quit = &OpQuit;
  ops.checkMenuItem = &OpCheckMenuItem;
  ops.translateMenu = &OpTranslateMenu;
  ops.messageBox = g_test_message_box ? g_test_message_box : &OpMessageBox;
  ops.readClipboard = &OpReadClipboard;
  ops.showVideoPopup = &OpShowVideoPopup;
  ops.setCursorHidden = &OpSetCursorHidden;
  ops.cursorInWindow = &OpCursorInWindow;
  ops.bringToFront = &OpBringToFront;
  ops.setStatusText = &OpSetStatusText;
  ops.screenReaderReadsTitle = &OpScreenReaderReadsTitle;
  ops.modalOpen = &ModalLoopRunning;
  SetShellOps(ops);
  static ModalWatch* watch = nullptr;  // for the life of the process
  if (!watch) {
    watch = new ModalWatch;
    watch->Register();
  }

  // The toolkit's settings (their making loads the theme, which the frame
  // would otherwise do) tell the font loader the labels' font while the frame
  // is made.
  TellFontSettings();
  g_frame = new MainFrame;
  SetMainWindow(g_frame);
  // The icon waits for the window's first map: drawing it is the first use of
  // the X drawing layer, whose set-up would otherwise come before the window.
  g_signal_connect(g_frame->GetHandle(), "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &g_frame);
                     if (g_frame) g_frame->SetIcon(ProgramIcon(64));
                     return FALSE;
                   }),
                   &g_frame);
  // Before WM_CREATE, which grabs the media keys and the bindings.
  InstallFeatures(g_frame);
  SetWindowTitleSink(&SetFrameTitle);
  SetMainReceiver(&MainWndProc);
  // Nothing is open yet: no time, and the stored volume.
  SetStatusBarText(0, L"--:-- / --:--");
  SetStatusBarText(1, fmt::format(L"{}: {}%", Translate("Vol"), static_cast<int>(Settings.Playback.Volume * 100.0f + 0.5f)));
  if (MainWndProc(WM_CREATE, 0, 0) != 0) {
    SetMainReceiver(nullptr);
    SetWindowTitleSink(nullptr);
    g_frame->destroyed = true;
    g_frame->Destroy();
    g_frame = nullptr;
    SetMainWindow(nullptr);
    return false;
  }
  g_frame->Show();
  g_frame->FocusKeys();
  g_frame->CallAfter([] {
    if (g_frame) g_frame->FillMenus();
  });
  // Tests only: beats from the first pass of the loop on, so the window's
  // own making is not counted as a stall.
  heartbeat::StartHeartbeatFromEnvironment();
  if (TakePendingClose()) OpClose();
  return true;
}

int RunMessageLoop() {
  if (!wxTheApp) return 1;
  wxTheApp->OnRun();
  return App()->exitCode;
}

void StopToolkit() {
  RemoveGlobalKeys();
  StopMprisPlayer();
  StopStatusNotifier();
  StopMessageDelivery();
  if (wxTheClipboard) wxTheClipboard->Flush();
  if (wxTheApp) wxTheApp->OnExit();
  wxEntryCleanup();
}

wxFrame* GetMainFrame() { return g_frame; }

void SetMessageBoxForTesting(MessageBoxFn fn) { g_test_message_box = fn; }
