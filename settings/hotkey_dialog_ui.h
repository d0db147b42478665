// The hotkey dialog (IDD_HOTKEY) and its capture field.
#pragma once

#include <wx/textctrl.h>

#include <cstdint>

#include "settings/hotkeys.h"

constexpr int IDD_HOTKEY = 600;
constexpr int IDC_HOTKEY_KEY = 601;
constexpr int IDC_HOTKEY_ACTION = 602;

// A read-only field showing the combination pressed in it ("Ctrl+Alt+A").
// Tab, Shift+Tab, Enter and Escape keep their roles in the dialog; a plain
// Backspace clears it.
class HotkeyField : public wxTextCtrl {
 public:
  HotkeyField(wxWindow* parent, int id);
  // The field's flags (Shift 1, Ctrl 2, Alt 4) and virtual key; key 0: none.
  void SetHotkey(std::uint32_t flags, std::uint32_t key);
  std::uint32_t flags() const { return flags_; }
  std::uint32_t key() const { return key_; }

 private:
  void OnKeyDown(wxKeyEvent& e);
  void Show(std::uint32_t flags, std::uint32_t key, bool speak);
  std::uint32_t flags_ = 0;
  std::uint32_t key_ = 0;
};

// Runs the dialog over `owner`; true (the dialog's 1) when a valid
// combination was accepted into `params`.
bool ShowHotkeyDialog(wxWindow* owner, HotkeyDlgParams* params);
