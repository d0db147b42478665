/*
 * HotkeyField is a read-only text control that records a key combination rather than typed text.
 * Key-down events set its modifier flags and virtual key, and Show turns them into a key name.
 * HotkeyDialog pairs an action choice with such a field and fills both from HotkeyDlgParams. On OK
 * it checks HotkeyRefusal before it writes the action, key and modifiers back. ShowHotkeyDialog
 * runs the dialog modally and reports whether OK ended it.
 */
#include "settings/hotkey_dialog_ui.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/speech_queue.h"
#include "core/translate_ui.h"
#include "platform/desktop/global_keys.h"
#include "platform/desktop/ui_helpers_ui.h"

HotkeyField::HotkeyField(wxWindow* parent, int id)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(220, -1), wxTE_READONLY) {
  Bind(wxEVT_KEY_DOWN, &HotkeyField::OnKeyDown, this);
  // The text is ours alone: typed characters never reach it. Enter goes on
  // to the text control's own handling, which presses the default button.
  Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
    const int code = e.GetKeyCode();
    // Any other character is not skipped and so never reaches the text.
    if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && !e.ControlDown() && !e.AltDown() && !e.ShiftDown()) e.Skip();
  });
}

void HotkeyField::SetHotkey(std::uint32_t flags, std::uint32_t key) { Show(flags, key, false); }

void HotkeyField::Show(std::uint32_t flags, std::uint32_t key, bool speak) {
  flags_ = flags;
  key_ = key;
  std::wstring text;
  if (key != 0) {
    text = FormatHotkeyName(ModifiersFromHotkeyFlags(flags), key);
  } else if (flags != 0) {
    // Modifiers held, no key yet: "Ctrl+Alt+".
    text = FormatHotkeyName(ModifiersFromHotkeyFlags(flags), 'A');
    // The name is formatted with 'A' as the key and that last character is dropped, which leaves
    // the modifiers and the trailing plus.
    text.pop_back();
  }
  ChangeValue(text);
  // Puts the caret after the name.
  SetInsertionPointEnd();
  // The field changes while it has the focus; the screen reader may not say so.
  if (speak && key != 0) SpeakWString(text, true);
}

void HotkeyField::OnKeyDown(wxKeyEvent& e) {
  const int code = e.GetKeyCode();
  const bool plain = !e.ControlDown() && !e.AltDown();
  // Tab and Shift+Tab without Ctrl or Alt move the focus instead, so they can never be recorded as
  // a hotkey.
  if (code == WXK_TAB && plain) {
    Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  // Only unmodified Enter and Escape pass on; with Ctrl, Alt or Shift held they are recorded.
  if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_ESCAPE) && plain && !e.ShiftDown()) {
    e.Skip();  // the dialog's default and cancel buttons
    return;
  }
  std::uint32_t flags = 0;
  if (e.ShiftDown()) flags |= kHotkeyFlagShift;
  if (e.ControlDown()) flags |= kHotkeyFlagCtrl;
  if (e.AltDown()) flags |= kHotkeyFlagAlt;
  // A modifier pressed alone shows the modifiers and resets the stored key to 0.
  if (code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_RAW_CONTROL) {
    Show(flags, 0, false);
    return;
  }
  // Backspace with no modifier clears the field; with a modifier held it is recorded like any
  // other key.
  if (code == WXK_BACK && flags == 0) {
    Show(0, 0, false);
    return;
  }
  const std::uint32_t vk = desktop::VirtualKeyForKeysym(e.GetRawKeyCode());
  // When there is no mapping, the field keeps its earlier value.
  if (vk == 0) return;  // a key our table cannot grab
  Show(flags, vk, true);
}

namespace {

class HotkeyDialog : public wxDialog {
 public:
  HotkeyDialog(wxWindow* owner, HotkeyDlgParams* params) : wxDialog(owner, IDD_HOTKEY, "Assign Global Hotkey"), params_(params) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Labels come first so the screen reader names each control by its label.
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Action:"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    action_ = new wxChoice(this, IDC_HOTKEY_ACTION);
    for (const HotkeyAction& a : kHotkeyActions) action_->Append(wxString(a.name));
    sizer->Add(action_, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Hotkey:"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    field_ = new HotkeyField(this, IDC_HOTKEY_KEY);
    sizer->Add(field_, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    wxButton* ok = AddOkCancelRow(this, sizer, wxALL, 8);
    SetSizerAndFit(sizer);
    TranslateDialog(this);
    // An out-of-range action index falls back to the first action.
    const int action = params->action >= 0 && params->action < kHotkeyActionCount ? params->action : 0;
    action_->SetSelection(action);
    // With key 0 the field stays empty.
    if (params->key != 0) field_->SetHotkey(HotkeyFlagsFromModifiers(params->modifiers), params->key);
    SetTitle(params->editing ? "Edit Global Hotkey" : "Add Global Hotkey");
    // The dialog closes only through OnOk, so a refused combination keeps it open.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
    action_->SetFocus();
  }
  HotkeyField* field() { return field_; }
  wxChoice* action() { return action_; }

 private:
  void OnOk() {
    const std::wstring refusal = HotkeyRefusal(field_->flags(), field_->key());
    if (!refusal.empty()) {
      wxMessageDialog box(this, wxString(refusal), "Error", wxOK | wxICON_WARNING);
      box.ShowModal();
      field_->SetFocus();
      return;
    }
    // With no selection, action 0 is written.
    params_->action = action_->GetSelection() < 0 ? 0 : action_->GetSelection();
    params_->key = field_->key();
    params_->modifiers = ModifiersFromHotkeyFlags(field_->flags());
    EndModal(wxID_OK);
  }
  HotkeyDlgParams* params_;
  wxChoice* action_ = nullptr;
  HotkeyField* field_ = nullptr;
};

}  // namespace

bool ShowHotkeyDialog(wxWindow* owner, HotkeyDlgParams* params) {
  // The params are changed only when OK is accepted.
  HotkeyDialog dialog(owner, params);
  return dialog.ShowModal() == wxID_OK;
}
