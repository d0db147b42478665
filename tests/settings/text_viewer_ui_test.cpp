// The text viewer and the jump-to-time dialog as real windows under Xvfb,
// driven with real key presses.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <functional>
#include <string>

#include "audio/effect_params.h"
#include "audio/presets.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "settings/jump_to_time.h"
#include "settings/jump_to_time_ui.h"
#include "settings/preset_menu.h"
#include "settings/preset_menu_ui.h"
#include "settings/text_viewer.h"
#include "settings/text_viewer_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wx_test_env.h"
#include "tests/support/x11_window.h"

namespace {

// The modal dialog that is open now.
wxDialog* OpenDialog() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsModal()) return d;
  }
  return nullptr;
}

// Xvfb runs no window manager: once the open dialog is mapped, it is given
// the input focus as a window manager would; once GTK has taken that focus
// into the dialog's focused control, `inspect` runs and `keys` are pressed
// with xdotool. A dialog still open after a minute, a bound no loaded machine
// reaches while things work, is ended (the test then fails on `timedOut`).
struct Driver {
  std::function<void(wxDialog*)> inspect;
  std::string keys;
  bool focusAsked = false;
  bool pressed = false;
  bool timedOut = false;
  std::chrono::steady_clock::time_point deadline;
  wxTimer timer;

  // The control GTK focuses in the dialog holds the global focus: keys from the X server reach it.
  static bool FocusSettled(wxDialog* d) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d->GetHandle()));
    return d->IsActive() && focus && gtk_widget_has_focus(focus);
  }

  void Start() {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      wxDialog* d = OpenDialog();
      if (!d) return;
      if (std::chrono::steady_clock::now() > deadline) {
        timedOut = true;
        d->EndModal(wxID_ABORT);
        return;
      }
      if (pressed) return;  // the keys close it
      const std::string title = d->GetTitle().ToStdString();
      if (!focusAsked) {
        if (testx11::HasWindow(title))
          focusAsked = testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") == 0;
        return;
      }
      if (!FocusSettled(d)) return;
      inspect(d);
      pressed = testenv::Run("xdotool key --delay 20 " + keys) == 0;
    });
    timer.Start(50);
  }
};

TEST(TextViewerUi, ShowsTheTextReadOnlyWithFocusAndClosesOnEscapeAndEnter) {
  InstallTextViewer();
  const std::wstring text = L"Line one & more\nLine two: \u00e9t\u00e9";
  for (const char* key : {"Escape", "Return"}) {
    bool checked = false;
    Driver driver;
    driver.keys = key;
    driver.inspect = [&](wxDialog* d) {
      EXPECT_EQ(d->GetTitle(), L"Comment");
      auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(IDC_VIEWER_TEXT));
      ASSERT_NE(edit, nullptr);
      EXPECT_TRUE(edit->IsMultiLine());
      EXPECT_FALSE(edit->IsEditable());
      EXPECT_EQ(edit->GetValue().ToStdWstring(), text);
      EXPECT_EQ(wxWindow::FindFocus(), edit);
      checked = true;
    };
    driver.Start();
    ShowTextDialog(L"Comment", text);
    driver.timer.Stop();
    EXPECT_TRUE(checked) << key;
    EXPECT_TRUE(driver.pressed) << key;
    EXPECT_FALSE(driver.timedOut) << key << ": the viewer did not close";
  }
  SetTextViewerWindow(nullptr);
}

TEST(JumpToTimeUi, TypedTimeIsReadBack) {
  InstallJumpToTimeDialog();
  Driver driver;
  // The shown position is selected: typing replaces it.
  driver.keys = "1 colon 3 0 Return";
  driver.inspect = [](wxDialog* d) {
    auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(IDC_JUMP_TIME_EDIT));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetValue(), "0:00");
    EXPECT_EQ(wxWindow::FindFocus(), edit);
  };
  driver.Start();
  const double asked = AskJumpTime();
  driver.timer.Stop();
  EXPECT_DOUBLE_EQ(asked, 90);
  SetJumpTimePrompt(nullptr);
}

TEST(SavePresetUi, TheTypedNameIsCleanedSavedAndSpoken) {
  desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
  InitIniPath();
  InitEffectParameterDefaults();
  static std::string spoken;
  SetEffectSpeechForTesting([](const std::string& text, bool) { spoken = text; });
  InstallPresetWindows();
  Driver driver;
  driver.keys = "space H a l l bracketleft 2 bracketright space Return";
  driver.inspect = [](wxDialog* d) {
    auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(IDC_PRESET_NAME));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(wxWindow::FindFocus(), edit);
  };
  driver.Start();
  SavePresetCommand(0, 0);
  driver.timer.Stop();
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Hall_2_"}));
  EXPECT_EQ(spoken, "Saved preset Hall_2_");
  SetPresetWindows(nullptr, nullptr);
  SetEffectSpeechForTesting(nullptr);
  desktop::SetExecutablePathForTesting("");
}

}  // namespace
