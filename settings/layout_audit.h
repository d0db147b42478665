// The dialog-layout audit: every label, check box and button of the Options
// dialog whose text is wider than the control, in the active language,
// reported in a box and in "layout_audit.txt" beside the executable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

enum class AuditKind {
  Label,        // reported as "Static"
  CheckOrRadio, // "Button"
  PushButton,   // "Button"
};

// One control as the walk found it; `window` is the toolkit's, for the measure.
struct AuditedControl {
  int id = 0;
  std::wstring text;  // as set, mnemonic ampersands kept
  AuditKind kind = AuditKind::Label;
  int width = 0;      // what it has, pixels
  void* window = nullptr;
};

struct TruncatedControl {
  int id = 0;
  std::wstring text;
  std::wstring className;
  int has = 0;
  int needs = 0;
};

// The text as drawn: "&&" shows one ampersand, "&" before another character
// is the mnemonic and is not drawn, a last "&" stays.
std::wstring DisplayedText(const std::wstring& text);
const wchar_t* AuditClassName(AuditKind kind);

// The width a control needs for its displayed text (its text's width in its
// own font plus the toolkit's margin for that kind of control).
using AuditMeasure = std::function<int(const AuditedControl& control, const std::wstring& displayed)>;
// The controls whose needed width is greater than the width they have, in order.
std::vector<TruncatedControl> FindTruncatedControls(const std::vector<AuditedControl>& controls,
                                                    const AuditMeasure& measure);

// "  [id] Class — "text" (needs N px, has M px)\n"; a text longer than 60
// characters is cut to 57 and "...".
std::wstring AuditReportLine(const TruncatedControl& control);
// The translated heading, a blank line, then one line each.
std::wstring BuildAuditReport(const std::vector<TruncatedControl>& found);
// "layout_audit.txt" beside the executable; empty when that is unknown.
std::string AuditReportPath();
// UTF-8 with LF line ends, through a temporary file renamed into place, so a
// link planted at the path is replaced, never followed. False when the
// folder cannot be written.
bool WriteAuditReport(const std::string& path, const std::wstring& report);
// The outcome as the user sees it: an information box when nothing is
// truncated, else the report written to the file and shown in a warning box.
void ShowAuditOutcome(const std::vector<TruncatedControl>& found);

// The walk over a built, unshown Options dialog; installed by the window side.
using LayoutAuditRunner = std::vector<TruncatedControl> (*)();
void SetLayoutAuditRunner(LayoutAuditRunner runner);
// Command 120.
void AuditDialogLayout();
void AuditLayoutCommand(int offset, LPARAM lParam);
