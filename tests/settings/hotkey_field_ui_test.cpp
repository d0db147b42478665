// The hotkey dialog's capture field under Xvfb, with keys sent by xdotool:
// the combination shown as text, Tab keeping its role.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/sizer.h>

#include "settings/hotkey_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"
#include "tests/support/x11_window.h"

namespace {

using testenv::PumpUntil;

// Builds a dialog with the field and an OK button after it, so that Tab has a next control to move
// to. Each case sends keys through xdotool and waits for the field to show the expected text.
TEST(HotkeyFieldUi, ShowsTheCombinationAndLetsTabMoveOn) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Hotkey Field Test");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* field = new HotkeyField(dialog, IDC_HOTKEY_KEY);
  auto* after = new wxButton(dialog, wxID_OK, "OK");
  sizer->Add(field);
  sizer->Add(after);
  dialog->SetSizerAndFit(sizer);
  dialog->Show();
  ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Hotkey Field Test"); }));
  // xdotool's keys go to whichever window holds the X input focus, so the dialog's window gets it
  // first; --sync waits until the server has moved it.
  ASSERT_EQ(testenv::Run("xdotool search --name '^Hotkey Field Test$' windowfocus --sync"), 0);
  field->SetFocus();
  // SetFocus takes effect through the event loop, so the test pumps until wx reports the field as
  // focused.
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == field; }));

  // Key codes are the ones FormatHotkeyName names: 0x74 is F5 and 0x26 is Up. BackSpace clears the
  // field, leaving empty text, no flags and key 0.
  const struct {
    const char* keys;
    const char* text;
    std::uint32_t flags, key;
  } cases[] = {
      {"ctrl+alt+a", "Ctrl+Alt+A", kHotkeyFlagCtrl | kHotkeyFlagAlt, 'A'},
      {"ctrl+shift+x", "Ctrl+Shift+X", kHotkeyFlagCtrl | kHotkeyFlagShift, 'X'},
      {"F5", "F5", 0, 0x74},
      {"ctrl+Up", "Ctrl+Up", kHotkeyFlagCtrl, 0x26},
      {"BackSpace", "", 0, 0},
  };
  for (const auto& c : cases) {
    // --clearmodifiers lifts any modifier still held, so only the listed ones reach the field.
    ASSERT_EQ(testenv::Run(std::string("xdotool key --clearmodifiers ") + c.keys), 0);
    // The wait needs both the text and the key, so a case passes only once the field has handled
    // its keys. The flags are then read once.
    EXPECT_TRUE(PumpUntil([&] { return field->GetValue() == c.text && field->key() == c.key; })) << c.keys << " showed "
                                                                                             << field->GetValue();
    EXPECT_EQ(field->flags(), c.flags) << c.keys;
  }
  // A bare Tab must not be captured as a hotkey; focus has to reach the OK button.
  ASSERT_EQ(testenv::Run("xdotool key Tab"), 0);
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == after; }));
  // Destroy on a top-level window is deferred to the event loop, and the pump that follows gives
  // the loop its turn.
  dialog->Destroy();
  PumpUntil([] { return true; });
}

TEST(HotkeyFieldUi, EnterPressesTheDefaultButton) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Hotkey Enter Test");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* field = new HotkeyField(dialog, IDC_HOTKEY_KEY);
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  // Enter activates the default button, so this checks that the field passes Return on even while
  // it holds a combination.
  ok->SetDefault();
  bool pressed = false;
  ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { pressed = true; });
  sizer->Add(field);
  sizer->Add(ok);
  dialog->SetSizerAndFit(sizer);
  dialog->Show();
  ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Hotkey Enter Test"); }));
  ASSERT_EQ(testenv::Run("xdotool search --name '^Hotkey Enter Test$' windowfocus --sync"), 0);
  field->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == field; }));
  ASSERT_EQ(testenv::Run("xdotool key --clearmodifiers ctrl+alt+a"), 0);
  // Waiting for the capture first means Return is sent to a field that already holds Ctrl+Alt+A.
  ASSERT_TRUE(PumpUntil([&] { return field->key() == 'A'; }));
  ASSERT_EQ(testenv::Run("xdotool key Return"), 0);
  EXPECT_TRUE(PumpUntil([&] { return pressed; }, std::chrono::seconds(5)));
  dialog->Destroy();
  PumpUntil([] { return true; });
}

}  // namespace
