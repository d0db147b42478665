// The text viewer and the jump-to-time dialog as real windows under Xvfb,
// driven with real key presses.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>

#include "audio/effect_params.h"
#include "audio/presets.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "settings/jump_to_time.h"
#include "settings/preset_menu.h"
#include "settings/text_viewer.h"
#include "tests/support/test_env.h"
#include "tests/support/wx_test_env.h"

namespace {

// The modal dialog that is open now.
wxDialog* OpenDialog() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsModal()) return d;
  }
  return nullptr;
}

// Runs `inspect` once the dialog is up and its focus settled, then presses
// `keys` with xdotool. A dialog still open after five seconds is ended (the
// test then fails on `closed`).
struct Driver {
  std::function<void(wxDialog*)> inspect;
  std::string keys;
  bool inspected = false;
  bool pressed = false;
  int ticks = 0;
  wxTimer timer;
  void Start() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      wxDialog* d = OpenDialog();
      ++ticks;
      if (!d) return;
      if (ticks > 100) {
        d->EndModal(wxID_ABORT);
        return;
      }
      if (!inspected && ticks >= 5) {
        inspected = true;
        inspect(d);
        // Xvfb runs no window manager: give the dialog the input focus as one would.
        const std::string title = d->GetTitle().ToStdString();
        pressed = testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") == 0 &&
                  testenv::Run("xdotool key --delay 20 " + keys) == 0;
      }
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
    EXPECT_LE(driver.ticks, 100) << key << ": the viewer did not close";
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
