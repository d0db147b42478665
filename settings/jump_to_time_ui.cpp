// The jump-to-time dialog.
#include "settings/jump_to_time_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/desktop/owner_window_ui.h"
#include "settings/jump_to_time.h"
#include "settings/text_prompt_ui.h"

namespace {

// Fills the edit with the current position, selected so that typing replaces it. Any close other
// than OK returns false and leaves typed untouched.
bool AskJumpTime(const std::wstring& initial, std::wstring* typed) {
  TextPromptDialog dialog(GetOwnerWindow(), IDD_JUMP_TO_TIME, "Jump to Time", "Enter &time (mm:ss or hh:mm:ss):",
                          IDC_JUMP_TIME_EDIT, 240, 63);
  dialog.Edit()->ChangeValue(initial);
  dialog.Edit()->SelectAll();
  if (dialog.ShowModal() != wxID_OK) return false;
  *typed = dialog.Text();
  return true;
}

}  // namespace

// Until this runs, the core's AskJumpTime returns -1.
void InstallJumpToTimeDialog() { SetJumpTimePrompt(&AskJumpTime); }
