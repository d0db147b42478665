// The Options dialog under Xvfb: opened as the command opens it, driven with
// keys through the X server (xdotool), read through the accessibility bus as
// a screen reader reads it, in English and in French; and the layout audit
// over the built, unshown dialog.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/evtloop.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "platform/desktop/process.h"
#include "settings/hotkey_dialog_ui.h"
#include "settings/hotkeys.h"
#include "settings/layout_audit_ui.h"
#include "settings/options.h"
#include "settings/options_ui.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

// From gdk/gdkx.h, whose X11 macros clash with GoogleTest's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

int g_saves = 0;
std::vector<std::string> g_switches;
std::vector<OutputDevice> Devices() { return {{1, L"Speakers", true}, {2, L"Headphones", false}}; }
bool Switch(int device) {
  g_switches.push_back(std::to_string(device));
  return true;
}
void Save() { ++g_saves; }
void Nothing() {}
void Speak(const std::wstring&) {}
std::wstring Music() { return L"/home/user/Music"; }

using testenv::PumpUntil;

wxDialog* ShownDialog(int id) {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->GetId() == id && d->IsShown()) return d;
  }
  return nullptr;
}

// Runs `body` from inside the dialog's modal loop once it is shown.
class WhenShown : public wxTimer {
 public:
  explicit WhenShown(std::function<void(wxDialog*)> body, int id = IDD_OPTIONS) : body_(std::move(body)), id_(id) {
    Start(10);
  }
  void Notify() override {
    wxDialog* d = ShownDialog(id_);
    if (!d) return;
    Stop();
    ran = true;
    body_(d);
    // A body that failed must still end the modal loop it runs in.
    if (::testing::Test::HasFailure() && d->IsModal()) d->EndModal(wxID_CANCEL);
  }
  bool ran = false;

 private:
  std::function<void(wxDialog*)> body_;
  int id_;
};

GtkWidget* Gtk(wxWindow* w) { return GTK_WIDGET(w->GetHandle()); }

bool HasGtkFocus(wxWindow* control) {
  GtkWindow* top = GTK_WINDOW(Gtk(wxGetTopLevelParent(control)));
  GtkWidget* focus = gtk_window_get_focus(top);
  return gtk_window_is_active(top) && focus && (focus == Gtk(control) || gtk_widget_is_ancestor(focus, Gtk(control)));
}

// Xvfb runs no window manager: xdotool gives the dialog the input focus.
bool FocusWindow(wxTopLevelWindow* window) {
  if (!PumpUntil([&] { return gtk_widget_get_mapped(Gtk(window)); })) return false;
  const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(Gtk(window)));
  if (testenv::Run("xdotool windowfocus --sync " + std::to_string(xid)) != 0) return false;
  return PumpUntil([&] { return window->IsActive(); });
}

bool Keys(const std::string& keys) { return testenv::Run("xdotool key --delay 20 " + keys) == 0; }

// The report of tests/settings/atspi_options.py once `tab` is selected and
// shows `line`.
ProcessResult ReadPage(const std::string& window, const std::string& tab, const std::string& line) {
  return testdialog::RunWhilePumping(
      {"/usr/bin/python3", testenv::SourceDir() + "/tests/settings/atspi_options.py", g_get_prgname(), window, tab, line});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Every control of a report line is named: a check box or button by its own
// text, a list by its name, every other control by the label before it.
void ExpectEveryControlNamed(const std::string& report, const std::string& page) {
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 3u) << page;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const auto q1 = l.find(" '");
    const auto by = l.find(" labelled-by '");
    ASSERT_NE(q1, std::string::npos) << l;
    ASSERT_NE(by, std::string::npos) << l;
    const std::string role = l.substr(0, q1);
    const std::string name = l.substr(q1 + 2, by - q1 - 3);
    const auto labelEnd = l.find('\'', by + 14);
    const std::string label = l.substr(by + 14, labelEnd - by - 14);
    if (role == "check box" || role == "push button") {
      // Read by their own text, never by an explanation line before them.
      EXPECT_FALSE(name.empty()) << page << ": " << l;
      EXPECT_TRUE(label.empty()) << page << ": " << l;
    } else if (role == "table" || role == "tree table") {
      EXPECT_FALSE(name.empty()) << page << ": " << l;
    }
    else
      EXPECT_FALSE(label.empty()) << page << ": " << l;
  }
}

class OptionsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool translations = [] {
      InitTranslations();
      return true;
    }();
    (void)translations;
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("options-ui") + "/tallowbrine");
    InitIniPath();
    ResetSettingsToDefaults();
    Settings.General.Language = "en";
    SetLanguage("en");
    PlayerState = PlayerStateRecord{};
    g_saves = 0;
    g_switches.clear();
    OptionsOps ops = DefaultOptionsOps();
    ops.listDevices = &Devices;
    ops.switchDevice = &Switch;
    ops.updateWindowTitle = &Nothing;
    ops.registerFileTypes = &Nothing;
    ops.unregisterFileTypes = &Nothing;
    ops.applyBufferSettings = &Nothing;
    ops.saveSettings = &Save;
    ops.speak = &Speak;
    ops.musicFolder = &Music;
    SetOptionsOpsForTesting(ops);
    SetShellOps(ShellOps{});
    InstallOptionsDialog();
    testenv::TestEventLoop();
  }
  void TearDown() override {
    PumpUntil([] { return wxTopLevelWindows.empty(); });
    SetOptionsOpsForTesting(DefaultOptionsOps());
    SetLanguage("en");
    desktop::SetExecutablePathForTesting("");
  }
};

TEST_F(OptionsUi, EveryPageReadsWithNamedTabsAndControlsAndKeysChangeAndKeepSettings) {
  Settings.Recording.Template = L"Recording";
  Settings.YouTube.ApiKey = L"SECRET-KEY-42";
  // The tab of each page, and one control line that shows only on it.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"Playback", "combo box 'Speakers' labelled-by 'Output device:'"},
      {"Recording", "text '' labelled-by 'Filename template:' holding 'Recording'"},
      {"Downloads", "check box 'Organize downloads into folders by feed title' labelled-by ''"},
      {"Speech", "check box 'Announce track changes' labelled-by ''"},
      {"Movement", "check box '1 chapter (if available)' labelled-by ''"},
      {"Global Hotkeys", "check box 'Enable global hotkeys' labelled-by ''"},
      {"Effects", "combo box 'Off' labelled-by 'Reverb:'"},
      {"Advanced", "combo box '500 ms' labelled-by 'Buffer size:'"},
      {"YouTube", "password text '' labelled-by 'YouTube Data API key (optional, enables search):'"},
      {"SoundTouch", "combo box '32' labelled-by 'AA filter length:'"},
      {"Speedy", "check box 'Enable nonlinear speedup (recommended for speech)' labelled-by ''"},
      {"Signalsmith", "combo box 'Default (higher quality)' labelled-by 'Quality preset:'"},
      {"MIDI", "text '' labelled-by 'Max voices (polyphony):' holding '128'"},
  };
  std::string tabs = "tabs: ";
  for (std::size_t i = 0; i < pages.size(); ++i) tabs += (i ? "|" : "") + pages[i].first;
  const bool amplifyBefore = Settings.Playback.AllowAmplify;

  WhenShown body([&](wxDialog* d) {
    ASSERT_TRUE(FocusWindow(d));
    wxNotebook* book = OptionsNotebook(d);
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetPageCount(), 13u);
    // The first control holds the focus when the dialog opens.
    EXPECT_TRUE(PumpUntil([&] { return HasGtkFocus(d->FindWindow(IDC_OUTPUT_DEVICE)); }));
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const ProcessResult r = ReadPage("Options", pages[p].first, pages[p].second);
      EXPECT_EQ(r.exitCode, 0) << r.output;
      const std::vector<std::string> lines = Lines(r.output);
      ASSERT_GE(lines.size(), 2u) << r.output;
      EXPECT_EQ(lines[0], tabs);
      ExpectEveryControlNamed(r.output, pages[p].first);
      // The secret never reaches the bus as text.
      EXPECT_EQ(r.output.find("SECRET-KEY-42"), std::string::npos);
      if (p + 1 < pages.size()) {
        ASSERT_TRUE(Keys("ctrl+Next"));
        ASSERT_TRUE(PumpUntil([&] { return book->GetSelection() == static_cast<int>(p + 1); })) << p;
      }
    }
    // Back to the first page, then from the keyboard alone: Tab to "Allow
    // volume above 100%", Space ticks it, Enter presses OK.
    ASSERT_TRUE(Keys("ctrl+Next"));  // wraps to the first page
    ASSERT_TRUE(PumpUntil([&] { return book->GetSelection() == 0; }));
    d->FindWindow(IDC_OUTPUT_DEVICE)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(d->FindWindow(IDC_OUTPUT_DEVICE)); }));
    ASSERT_TRUE(Keys("Tab"));
    ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(d->FindWindow(IDC_ALLOW_AMPLIFY)); }));
    ASSERT_TRUE(Keys("space"));
    ASSERT_TRUE(PumpUntil([&] { return static_cast<wxCheckBox*>(d->FindWindow(IDC_ALLOW_AMPLIFY))->GetValue() != amplifyBefore; }));
    ASSERT_TRUE(Keys("Return"));
  });
  ShowOptions();
  EXPECT_TRUE(body.ran);
  EXPECT_EQ(Settings.Playback.AllowAmplify, !amplifyBefore);
  EXPECT_EQ(Settings.Recording.Template, L"Recording");
  EXPECT_EQ(g_saves, 1);
  EXPECT_TRUE(g_switches.empty());  // the default device shown and kept
}

// The dialog fits a 1024 x 768 screen with its OK and Cancel row, can be
// resized, and is never narrower than its controls need: a page taller than
// the dialog scrolls, and a control reached with Tab scrolls into view.
TEST_F(OptionsUi, FitsASmallScreenResizesAndScrollsItsTallPages) {
  WhenShown body([&](wxDialog* d) {
    ASSERT_TRUE(FocusWindow(d));
    wxNotebook* book = OptionsNotebook(d);
    const wxSize opened = d->GetSize();
    EXPECT_LE(opened.x, 1024);
    EXPECT_LE(opened.y, 600);
    EXPECT_GT(opened.y, d->GetMinSize().y);
    EXPECT_TRUE(d->HasFlag(wxRESIZE_BORDER));
    const auto rowInside = [&] {
      const wxRect ok = d->FindWindow(wxID_OK)->GetRect();
      return ok.GetBottom() < d->GetClientSize().y && d->FindWindow(wxID_CANCEL)->GetRect().GetRight() < d->GetClientSize().x;
    };
    EXPECT_TRUE(rowInside());
    // Every page is wide enough for its controls at the smallest size.
    d->SetSize(wxSize(1, 1));
    ASSERT_TRUE(PumpUntil([&] { return d->GetSize() == d->GetMinSize(); })) << d->GetSize().x << "x" << d->GetSize().y;
    EXPECT_TRUE(rowInside());
    for (std::size_t p = 0; p < book->GetPageCount(); ++p) {
      book->SetSelection(p);
      wxWindow* page = book->GetPage(p);
      ASSERT_TRUE(PumpUntil([&] { return page->IsShownOnScreen(); }));
      EXPECT_LE(page->GetSizer()->GetMinSize().x, page->GetClientSize().x) << p;
    }
    // Larger on request, and the first page then scrolls to what Tab reaches.
    d->SetSize(wxSize(d->GetMinSize().x + 100, d->GetMinSize().y + 20));
    ASSERT_TRUE(PumpUntil([&] { return d->GetSize().x == d->GetMinSize().x + 100; }));
    book->SetSelection(0);
    auto* first = static_cast<wxScrolledWindow*>(book->GetPage(0));
    ASSERT_TRUE(PumpUntil([&] { return first->IsShownOnScreen(); }));
    EXPECT_GT(first->GetVirtualSize().y, first->GetClientSize().y);
    // The last control of the page, reached with Tab from the first.
    wxWindow* language = d->FindWindow(IDC_LANGUAGE);
    d->FindWindow(IDC_REGISTER_FILE_TYPES)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(d->FindWindow(IDC_REGISTER_FILE_TYPES)); }));
    ASSERT_TRUE(Keys("Tab Tab Tab"));
    EXPECT_TRUE(PumpUntil([&] {
      const wxRect shown = language->GetRect();
      return HasGtkFocus(language) && shown.GetTop() >= 0 && shown.GetBottom() <= first->GetClientSize().y;
    }));
    d->EndModal(wxID_CANCEL);
  });
  ShowOptions();
  EXPECT_TRUE(body.ran);
}

TEST_F(OptionsUi, InFrenchTheLabelsAreFrenchAndATemplateEqualToAKeyKeepsItsText) {
  SetLanguage("fr");
  Settings.General.Language = "fr";
  Settings.Recording.Template = L"Recording";
  Settings.Recording.Path = L"Downloads";
  WhenShown body([&](wxDialog* d) {
    ASSERT_TRUE(FocusWindow(d));
    EXPECT_EQ(d->GetTitle(), "Options");
    wxNotebook* book = OptionsNotebook(d);
    EXPECT_EQ(book->GetPageText(1), wxString::FromUTF8("Enregistrement"));
    ASSERT_TRUE(Keys("ctrl+Next"));
    ASSERT_TRUE(PumpUntil([&] { return book->GetSelection() == 1; }));
    const ProcessResult r =
        ReadPage("Options", "Enregistrement", "text '' labelled-by 'Mod\u00e8le de nom de fichier :' holding 'Recording'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("text '' labelled-by 'Dossier de sortie :' holding 'Downloads'"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("push button 'Parcourir...'"), std::string::npos) << r.output;
    ExpectEveryControlNamed(r.output, "Enregistrement");
    // Down in the format list moves to MP3, which has a bitrate; FLAC has none.
    auto* format = static_cast<wxChoice*>(d->FindWindow(IDC_RECORDING_FORMAT));
    wxWindow* bitrate = d->FindWindow(IDC_RECORDING_BITRATE);
    EXPECT_FALSE(bitrate->IsEnabled());
    format->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(format); }));
    ASSERT_TRUE(Keys("Down"));
    EXPECT_TRUE(PumpUntil([&] { return format->GetSelection() == 1 && bitrate->IsEnabled(); }));
    ASSERT_TRUE(Keys("Down Down"));
    EXPECT_TRUE(PumpUntil([&] { return format->GetSelection() == 3 && !bitrate->IsEnabled(); }));
    ASSERT_TRUE(Keys("Escape"));
  });
  ShowOptions();
  EXPECT_TRUE(body.ran);
  EXPECT_EQ(g_saves, 0);  // Cancel stores nothing
  EXPECT_EQ(Settings.Recording.Template, L"Recording");
  EXPECT_EQ(Settings.Recording.Format, 0);
}

TEST_F(OptionsUi, HotkeyButtonsActAtOnceFromTheKeyboardAndStayAfterCancel) {
  ResetHotkeyIdsForTesting();
  Settings.Hotkeys = HotkeysSettings{};
  WhenShown options([&](wxDialog* d) {
    ASSERT_TRUE(FocusWindow(d));
    wxNotebook* book = OptionsNotebook(d);
    auto* list = static_cast<wxListBox*>(d->FindWindow(IDC_HOTKEY_LIST));
    for (int p = 0; p < 5; ++p) ASSERT_TRUE(Keys("ctrl+Next"));
    ASSERT_TRUE(PumpUntil([&] { return book->GetSelection() == 5; }));
    // Add (Space on the button): the hotkey dialog takes Ctrl+Alt+K for the first action.
    WhenShown assign(
        [&](wxDialog* h) {
          ASSERT_TRUE(FocusWindow(h));
          auto* field = static_cast<HotkeyField*>(h->FindWindow(IDC_HOTKEY_KEY));
          field->SetFocus();
          ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(field); }));
          ASSERT_TRUE(Keys("--clearmodifiers ctrl+alt+k"));
          ASSERT_TRUE(PumpUntil([&] { return field->key() == 'K'; }));
          ASSERT_TRUE(Keys("Return"));
        },
        IDD_HOTKEY);
    d->FindWindow(IDC_HOTKEY_ADD)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(d->FindWindow(IDC_HOTKEY_ADD)); }));
    ASSERT_TRUE(Keys("space"));
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 1 && !ShownDialog(IDD_HOTKEY); }));
    EXPECT_TRUE(assign.ran);
    EXPECT_EQ(list->GetString(0), "Ctrl+Alt+K - Play/Pause");
    EXPECT_EQ(list->GetSelection(), 0);
    // Remove the selected line again, then add it once more and leave with Escape.
    ASSERT_TRUE(FocusWindow(d));
    d->FindWindow(IDC_HOTKEY_REMOVE)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return HasGtkFocus(d->FindWindow(IDC_HOTKEY_REMOVE)); }));
    ASSERT_TRUE(Keys("space"));
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 0; }));
    EXPECT_TRUE(Settings.Hotkeys.Bindings.empty());
    EXPECT_EQ(profile::ReadString(GetIniPath(), "Hotkeys", "Count", ""), "0");
    HotkeyDlgParams params;
    params.modifiers = 2;
    params.key = 'J';
    params.action = 5;
    AddHotkeyBinding(params);
    ASSERT_TRUE(Keys("Escape"));
  });
  ShowOptions();
  EXPECT_TRUE(options.ran);
  EXPECT_EQ(g_saves, 0);
  // Saved at once, whatever OK or Cancel did.
  EXPECT_EQ(profile::ReadString(GetIniPath(), "Hotkeys", "Count", ""), "1");
  Settings.Hotkeys = HotkeysSettings{};
}

TEST_F(OptionsUi, TheAuditReportsANarrowCheckBoxOnAHiddenPageInTheActiveLanguage) {
  Settings.YouTube.ApiKey = L"SECRET-KEY-42";
  for (const char* language : {"en", "fr"}) {
    SetLanguage(language);
    wxDialog* dialog = CreateOptionsDialog(nullptr);
    // As laid out, every text fits.
    EXPECT_TRUE(AuditWindow(dialog).empty()) << language;
    // Page 12 is not shown; its box keeps its width while its text grows,
    // as a longer translation would.
    wxWindow* box = dialog->FindWindow(IDC_SINC_INTERP);
    ASSERT_NE(box, nullptr);
    const int width = box->GetSize().x;
    const wxString text = box->GetLabel() + " (a longer translation)";
    box->SetLabel(text);
    ASSERT_EQ(box->GetSize().x, width);
    const std::vector<TruncatedControl> found = AuditWindow(dialog);
    ASSERT_EQ(found.size(), 1u) << language;
    EXPECT_EQ(found[0].id, IDC_SINC_INTERP);
    EXPECT_EQ(found[0].className, L"Button");
    EXPECT_EQ(found[0].has, width);
    EXPECT_GT(found[0].needs, width);
    EXPECT_EQ(found[0].text, (std::string(language) == "fr" ? L"Interpolation s&inc (meilleure qualit\u00e9, plus de processeur)"
                                                           : L"Use s&inc interpolation (higher quality, more CPU)") +
                                 std::wstring(L" (a longer translation)"));
    // Only labels, boxes and buttons are read: the key's field never is.
    const std::vector<AuditedControl> controls = CollectAuditedControls(dialog);
    EXPECT_GT(controls.size(), 100u);
    for (const AuditedControl& c : controls) EXPECT_EQ(c.text.find(L"SECRET"), std::wstring::npos);
    // OK and Cancel keep their dialog ids.
    int ok = 0, cancel = 0;
    for (const AuditedControl& c : controls) {
      ok += c.id == 1;
      cancel += c.id == 2;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(cancel, 1);
    dialog->Destroy();
  }
  // The command builds its own dialog, finds every text fitting and says so.
  static std::vector<std::wstring> boxes;
  boxes.clear();
  ShellOps shell;
  shell.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
    boxes.push_back(caption + L": " + text);
    return 1;
  };
  SetShellOps(shell);
  SetLanguage("fr");
  InstallLayoutAudit();
  AuditDialogLayout();
  EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Contr\u00f4le de la disposition: Aucun contr\u00f4le tronqu\u00e9 trouv\u00e9."}));
  SetShellOps(ShellOps{});
}

}  // namespace
