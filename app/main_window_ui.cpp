#include "app/main_window_ui.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/evtloop.h>

#include <fmt/xchar.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "app/command_table.h"
#include "app/key_translate.h"
#include "app/main_window.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/global_keys_ui.h"
#include "platform/desktop/messages_ui.h"
#include "platform/desktop/mpris.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "player/device_menu_ui.h"
#include "player/status_bar.h"
#include "player/window_title.h"
#include "online/podcasts_dialog.h"
#include "online/radio_dialog.h"
#include "resources/menu.h"
#include "library/scheduler.h"
#include "settings/jump_to_time.h"
#include "settings/layout_audit.h"
#include "settings/open_commands.h"
#include "settings/options.h"
#include "settings/preset_menu.h"
#include "settings/recent_files_ui.h"
#include "library/bookmarks.h"
#include "library/playlist_manager.h"
#include "library/song_history.h"
#include "settings/text_viewer.h"
#include "settings/tray_ui.h"
#include "update/update_progress_ui.h"
#include "video/video_engine.h"
#include "video/video_engine_ui.h"
#include "youtube/youtube_dialog.h"

namespace {

// wx reserves 4999..5999 for its stock ids, which GTK may dress with stock
// labels; our ids in that range (the device menu) are moved past it.
constexpr int kWxReservedFirst = 4999;
constexpr int kWxReservedLast = 5999;
constexpr int kWxIdOffset = 20000;

int ToWxId(int command) {
  return command >= kWxReservedFirst && command <= kWxReservedLast ? command + kWxIdOffset : command;
}
int FromWxId(int id) {
  return id >= kWxReservedFirst + kWxIdOffset && id <= kWxReservedLast + kWxIdOffset ? id - kWxIdOffset : id;
}

class TallowbrineApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  int exitCode = 0;
};

// Boxes OpMessageBox is running: each lives on the stack of the code that
// asked for it, so the window that owns it must outlive its return.
int g_boxes_running = 0;
TallowbrineApp* App();

// The first text of the main window needs the font configuration read, its
// default font matched, opened and shaped: a fresh font map does all of it on
// a thread while the window's frame is made, and becomes this thread's font
// map before the first text. Nothing else uses that map meanwhile. It starts
// once the toolkit is up: the toolkit's start changes the environment, which
// fontconfig reads on that thread. Fonts are cached by description, language,
// resolution and font options, which the window's labels take from the
// toolkit's settings: the thread loads the default font while the settings
// are made (the theme's loading), then, told them, the labels' own.
struct FontLoader {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable told;
  bool settingsKnown = false;
  PangoFontDescription* font = nullptr;  // null: nothing more to load
  cairo_font_options_t* options = nullptr;
  double dpi = 96.0;
  PangoLanguage* language = nullptr;
  PangoFontMap* map = nullptr;
};
FontLoader* g_font_loader = nullptr;

void MeasureSample(PangoContext* context, const PangoFontDescription* font) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Tallowbrine --:-- / --:--", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
}

void StartLoadingFonts() {
  auto* loader = new FontLoader;
  loader->thread = std::thread([loader] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* fallback = pango_font_description_from_string("Sans 10");
    MeasureSample(context, fallback);
    pango_font_description_free(fallback);
    std::unique_lock<std::mutex> lock(loader->mutex);
    loader->told.wait(lock, [loader] { return loader->settingsKnown; });
    if (loader->font) {
      pango_context_set_language(context, loader->language);
      pango_cairo_context_set_resolution(context, loader->dpi);
      if (loader->options) pango_cairo_context_set_font_options(context, loader->options);
      MeasureSample(context, loader->font);
    }
    g_object_unref(context);
    loader->map = map;
  });
  g_font_loader = loader;
}

// Hands the toolkit's font settings to the loader; with `known` false it
// only lets the loader finish.
void TellFontSettings(bool known) {
  FontLoader* loader = g_font_loader;
  if (!loader) return;
  std::lock_guard<std::mutex> lock(loader->mutex);
  if (loader->settingsKnown) return;
  GdkScreen* screen = known ? gdk_screen_get_default() : nullptr;
  GtkSettings* settings = screen ? gtk_settings_get_for_screen(screen) : nullptr;
  if (settings) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    loader->font = pango_font_description_from_string(name ? name : "Sans 10");
    g_free(name);
    if (const cairo_font_options_t* options = gdk_screen_get_font_options(screen))
      loader->options = cairo_font_options_copy(options);
    if (gdk_screen_get_resolution(screen) > 0) loader->dpi = gdk_screen_get_resolution(screen);
    loader->language = gtk_get_default_language();
  }
  loader->settingsKnown = true;
  loader->told.notify_one();
}

void AdoptLoadedFonts() {
  FontLoader* loader = g_font_loader;
  if (!loader) return;
  TellFontSettings(false);
  loader->thread.join();
  g_font_loader = nullptr;
  if (loader->font) pango_font_description_free(loader->font);
  if (loader->options) cairo_font_options_destroy(loader->options);
  if (loader->map) {
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(loader->map));  // takes its own reference
    g_object_unref(loader->map);
  }
  delete loader;
}

void FillMenu(wxMenu* menu, const MenuEntry* entries, std::size_t count, std::size_t* index);
void ShowRefusedKeyTexts(wxMenuBar* bar);

// Check marks and the translation asked for before the menus have items.
std::map<int, bool> g_menu_checks;
bool g_menus_translated = false;

void CheckMenuItemOf(wxMenuBar* bar, int command, bool checked) {
  if (wxMenuItem* item = bar->FindItem(ToWxId(command))) {
    if (item->IsCheckable()) item->Check(checked);
  }
}

// A popup opened from a key (presets, devices) starts on its checked item,
// else its first: with nothing selected the screen reader says only "menu".
void SelectInitialItem(wxMenu* menu) {
  if (!menu || !menu->m_menu || !GTK_IS_MENU_SHELL(menu->m_menu)) return;
  GtkMenuShell* shell = GTK_MENU_SHELL(menu->m_menu);
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsCheckable() && item->IsChecked() && item->IsEnabled() && item->GetMenuItem()) {
      gtk_menu_shell_select_item(shell, item->GetMenuItem());
      return;
    }
  }
  gtk_menu_shell_select_first(shell, TRUE);
}

void FillMenu(wxMenu* menu, const MenuEntry* entries, std::size_t count, std::size_t* index) {
  while (*index < count) {
    const MenuEntry& e = entries[(*index)++];
    switch (e.kind) {
      case MenuEntryKind::Item:
        if (e.command == 0) {
          // "(Empty)": wx needs a real id; shown disabled.
          menu->Append(wxWindow::NewControlId(), wxString::FromUTF8(e.label))->Enable(false);
        } else {
          menu->Append(ToWxId(e.command), wxString::FromUTF8(e.label));
        }
        break;
      case MenuEntryKind::CheckItem:
        menu->AppendCheckItem(ToWxId(e.command), wxString::FromUTF8(e.label));
        break;
      case MenuEntryKind::Separator:
        menu->AppendSeparator();
        break;
      case MenuEntryKind::SubmenuBegin: {
        const char* label = e.label;
        auto* sub = new wxMenu;
        FillMenu(sub, entries, count, index);
        menu->AppendSubMenu(sub, wxString::FromUTF8(label));
        break;
      }
      case MenuEntryKind::SubmenuEnd:
        return;
    }
  }
}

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
    closeRetry_.SetOwner(this);
    Bind(wxEVT_TIMER, &MainFrame::OnCloseRetry, this, closeRetry_.GetId());
    Bind(wxEVT_SIZE, &MainFrame::OnSize, this);
    Bind(wxEVT_ICONIZE, [](wxIconizeEvent& e) {
      if (e.IsIconized()) MainWndProc(WM_SIZE, SIZE_MINIMIZED, 0);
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

  // True while a box of ours or a modal dialog still runs its own loop.
  static bool InsideModalLoop() {
    if (g_boxes_running > 0) return true;
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    const wxEventLoopBase* main = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
    return active && main && active != main;
  }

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

// GTK takes no bare arrow as a menu accelerator, so those items would show no
// key at all, and the screen reader would read none. Their key text is set as
// display only; the char hook does the work. wx then keeps their labels
// without the key text, which the text lookup does not know: they are
// translated from the table's whole label here.
void ShowRefusedKeyTexts(wxMenuBar* bar) {
  static const struct {
    const char* text;
    guint keyval;
  } kBare[] = {{"Left", GDK_KEY_Left}, {"Right", GDK_KEY_Right}, {"Up", GDK_KEY_Up}, {"Down", GDK_KEY_Down}};
  for (std::size_t m = 0; m < kMainMenuCount; ++m) {
    for (std::size_t i = 0; i < kMainMenu[m].count; ++i) {
      const MenuEntry& e = kMainMenu[m].entries[i];
      if (!e.label || e.command == 0) continue;
      const char* tab = std::strchr(e.label, '\t');
      if (!tab) continue;
      for (const auto& bare : kBare) {
        if (std::strcmp(tab + 1, bare.text) != 0) continue;
        wxMenuItem* item = bar->FindItem(ToWxId(e.command));
        if (item) item->SetItemLabel(wxString(Translate(e.label)));
        GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
        GtkWidget* child = widget && GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
        if (child && GTK_IS_ACCEL_LABEL(child)) {
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), bare.keyval, static_cast<GdkModifierType>(0));
        }
      }
    }
  }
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
  // The program is closing: no new box, the answer of a dismissed one.
  if (g_frame && (g_frame->destroyed || g_frame->closing())) return 1;
  wxWindow* owner = GetOwnerWindow();
  StopSpeaking();
  int r = wxID_CANCEL;
  {
    ++g_boxes_running;
    wxMessageDialog dialog(owner, text, caption, style);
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
  g_frame->FocusKeys();
}

void OpSetStatusText(int part, const std::wstring& text) {
  if (g_frame) g_frame->SetStatusPart(part, wxString(text));
}

// Whether an assistive technology listens for name changes, which is how a
// screen reader hears a new window title (Orca 43 sets no "screen reader
// enabled" flag, but it registers for these events). Asked of the
// accessibility bus's registry; false when the bus cannot be reached.
bool NameChangesAreListenedTo() {
  static GDBusConnection* a11y = nullptr;
  GError* error = nullptr;
  if (!a11y) {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
      g_clear_error(&error);
      return false;
    }
    GVariant* address = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                     "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                     G_DBUS_CALL_FLAGS_NONE, 200, nullptr, &error);
    g_object_unref(session);
    if (!address) {
      g_clear_error(&error);
      return false;
    }
    const gchar* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    a11y = g_dbus_connection_new_for_address_sync(
        text, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_variant_unref(address);
    if (!a11y) {
      g_clear_error(&error);
      return false;
    }
  }
  GVariant* reply = g_dbus_connection_call_sync(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                "org.a11y.atspi.Registry", "GetRegisteredEvents", nullptr,
                                                G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 200, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    g_object_unref(a11y);
    a11y = nullptr;
    return false;
  }
  bool listened = false;
  GVariantIter* events = nullptr;
  g_variant_get(reply, "(a(ss))", &events);
  const gchar* listener = nullptr;
  const gchar* event = nullptr;
  while (!listened && g_variant_iter_next(events, "(&s&s)", &listener, &event)) {
    const std::string name = event;
    listened = name == "Object:PropertyChange:AccessibleName" || name == "Object:PropertyChange:" || name == "Object::";
  }
  g_variant_iter_free(events);
  g_variant_unref(reply);
  return listened;
}

bool OpScreenReaderReadsTitle() { return g_frame && g_frame->IsActive() && NameChangesAreListenedTo(); }

void SetFrameTitle(const std::wstring& title) {
  if (g_frame) g_frame->SetTitle(wxString(title));
}

// GTK's own texts (the file chooser, the buttons of a box, the roles Orca
// reads out) follow the language chosen in the program, not the desktop's.
// gettext ignores LANGUAGE under the C locale, so a French choice takes any
// French locale that is installed.
void SetToolkitLanguage() {
  gtk_disable_setlocale();
  const char* chosen = GetLanguageCode();
  const std::string code = chosen ? chosen : "";
  const char* current = std::setlocale(LC_ALL, "");
  if (code == "fr") {
    setenv("LANGUAGE", "fr", 1);
    if (!current || std::strncmp(current, "fr", 2) != 0) {
      for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_CA.UTF-8", "fr_BE.UTF-8", "fr_CH.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
      }
    }
  } else if (!code.empty()) {
    setenv("LANGUAGE", code.c_str(), 1);
  }
  // Numbers in files and commands never follow the user's locale; libmpv insists.
  std::setlocale(LC_NUMERIC, "C");
}

// Every dialog and box is announced by its caption as a dialog: GTK names a
// message box by its kind ("alert Information") and gives a wx dialog the
// role of a frame. A hook on "map" reaches them all, ours and wx's own.
gboolean NameShownDialog(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(object)) return TRUE;
  GtkWindow* window = GTK_WINDOW(object);
  const bool box = GTK_IS_MESSAGE_DIALOG(object);
  const bool dialog = box || gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_DIALOG;
  if (!dialog) return TRUE;
  AtkObject* atk = gtk_widget_get_accessible(GTK_WIDGET(window));
  if (!atk) return TRUE;
  const gchar* title = gtk_window_get_title(window);
  if (title && *title) atk_object_set_name(atk, title);
  if (!box && atk_object_get_role(atk) == ATK_ROLE_FRAME) atk_object_set_role(atk, ATK_ROLE_DIALOG);
  return TRUE;
}

void InstallDialogNaming() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &NameShownDialog, nullptr, nullptr);
}

}  // namespace

bool StartToolkit(int& argc, char** argv) {
  // The video engine embeds into an X11 window id and the global keys are X11
  // grabs: under Wayland the program runs through XWayland. GDK_BACKEND would
  // otherwise choose the order of the backends tried.
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");
  SetToolkitLanguage();
  wxApp::SetInstance(new TallowbrineApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "%s\n", WideToUtf8(Translate("Failed to register window class.")).c_str());
    return false;
  }
  // GTK refuses bare arrows as menu accelerators and wx says so at every
  // start; the labels keep their key text for the screen reader regardless.
  wxLog::SetLogLevel(wxLOG_Info);
  // Numbers in files and commands never follow the user's locale; libmpv insists.
  std::setlocale(LC_NUMERIC, "C");
  wxTheApp->SetExitOnFrameDelete(true);
  InstallDialogNaming();
  // A dialog that opens is what the user hears next (events no window
  // handles end at the application).
  wxTheApp->Bind(wxEVT_ACTIVATE, [](wxActivateEvent& e) {
    if (e.GetActive() && dynamic_cast<wxDialog*>(e.GetEventObject())) StopSpeaking();
    e.Skip();
  });
  StartMessageDelivery();
  StartLoadingFonts();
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
  SetShellOps(ops);

  // The toolkit's settings (their making loads the theme, which the frame
  // would otherwise do) tell the font loader the labels' font while the frame
  // is made.
  TellFontSettings(true);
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
  InstallTray(g_frame);
  // Before WM_CREATE, which grabs the media keys and the bindings.
  InstallGlobalKeys();
  // Desktops that keep the media keys for themselves hand them over this way,
  // once the window is on its way to the screen.
  wxTheApp->CallAfter([] { StartMprisPlayer(); });
  // The windows other features open from the hub, now that their owner exists.
  InstallTextViewer();
  InstallPlaylistManager();
  InstallBookmarksDialog();
  InstallSongHistoryDialog();
  InstallJumpToTimeDialog();
  InstallRadioDialog();
  InstallYouTubeDialog();
  InstallPodcastsDialog();
  SetPodcastTextViewer(&ShowTextDialog);  // settings/ is beside online/, not below it
  InstallSchedulerDialogs();
  InstallOpenDialogs();
  InstallOptionsDialog();
  InstallLayoutAudit();
  InstallPresetWindows();
  InstallDeviceMenuPopup();
  InstallUpdateWindows();
  InstallVideoEngine();
  SetVideoReadingsProvider([] {
    VideoReadings v;
    v.position = GetVideoPosition();
    v.duration = GetVideoDuration();
    v.playing = IsVideoPlaying();
    v.paused = IsVideoPaused();
    v.media_title = GetVideoMediaTitle();
    return v;
  });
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
  StopMessageDelivery();
  if (wxTheClipboard) wxTheClipboard->Flush();
  if (wxTheApp) wxTheApp->OnExit();
  wxEntryCleanup();
}

wxFrame* GetMainFrame() { return g_frame; }

void SetMessageBoxForTesting(MessageBoxFn fn) { g_test_message_box = fn; }
