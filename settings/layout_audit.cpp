/*
 * Finds controls whose drawn text is wider than the control and reports them. Mnemonic markers are
 * stripped, and each text goes to a supplied measure. The report is built line by line, written
 * beside the executable when possible and shown in a message box. The dialog walk comes from a
 * runner that the window side installs.
 */
#include "settings/layout_audit.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/atomic_file.h"
#include "base/text.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"

namespace {

LayoutAuditRunner g_runner = nullptr;

// One line is at most 767 characters with its line break.
constexpr std::size_t kLineChars = 766;

}  // namespace

// For example, "Save && &Quit" becomes "Save & Quit", and a trailing "&" is kept.
std::wstring DisplayedText(const std::wstring& text) {
  std::wstring shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&' || i + 1 == text.size()) {
      shown += text[i];
    } else if (text[i + 1] == L'&') {
      shown += L'&';
      ++i;
    }
    // else: the mnemonic marker is not drawn
  }
  return shown;
}

const wchar_t* AuditClassName(AuditKind kind) { return kind == AuditKind::Label ? L"Static" : L"Button"; }

std::vector<TruncatedControl> FindTruncatedControls(const std::vector<AuditedControl>& controls,
                                                    const AuditMeasure& measure) {
  std::vector<TruncatedControl> found;
  for (const AuditedControl& c : controls) {
    // Controls with no text are not measured or reported.
    if (c.text.empty()) continue;
    const int needs = measure(c, DisplayedText(c.text));
    // Only a needed width strictly greater than the width counts, so an equal width fits.
    if (needs > c.width) found.push_back({c.id, c.text, AuditClassName(c.kind), c.width, needs});
  }
  return found;
}

std::wstring AuditReportLine(const TruncatedControl& c) {
  // A long text keeps 57 characters plus "...", 60 in all.
  const std::wstring text = c.text.size() > 60 ? c.text.substr(0, 57) + L"..." : c.text;
  std::wstring line = fmt::format(L"  [{}] {} \u2014 \"{}\" (needs {} px, has {} px)", c.id, c.className, text, c.needs, c.has);
  // The line is cut before its break is added, which keeps it within the limit.
  return TruncateUtf16(line, kLineChars) + L"\n";
}

std::wstring BuildAuditReport(const std::vector<TruncatedControl>& found) {
  std::wstring report = std::wstring(Translate("Truncated controls:")) + L"\n\n";
  for (const TruncatedControl& c : found) report += AuditReportLine(c);
  return report;
}

std::string AuditReportPath() {
  const std::string exe = desktop::ExecutablePath();
  const auto slash = exe.find_last_of('/');
  // Without a '/' the folder is unknown, and the empty path makes WriteAuditReport return false.
  if (exe.empty() || slash == std::string::npos) return "";
  return exe.substr(0, slash + 1) + "layout_audit.txt";
}

bool WriteAuditReport(const std::string& path, const std::wstring& report) {
  if (path.empty()) return false;
  // The folder is the program's: a link there must not lead the report into
  // another file, so the link itself is replaced.
  return WriteFileAtomically(path, WideToUtf8(report), nullptr, {.newFileMode = 0644, .throughLink = false});
}

void ShowAuditOutcome(const std::vector<TruncatedControl>& found) {
  const std::wstring caption = Translate("Layout audit");
  if (found.empty()) {
    ShowMessage(Translate("No truncated controls found."), MessageIcon::Information, caption);
    return;
  }
  const std::wstring report = BuildAuditReport(found);
  std::wstring message = report;
  const std::string path = AuditReportPath();
  // When writing fails, the report is still shown, just without the saved-to line.
  if (WriteAuditReport(path, report))
    message += L"\n" + std::wstring(Translate("Report saved to:")) + L"\n" + Utf8ToWide(path);
  ShowMessage(message, MessageIcon::Warning, caption);
}

void SetLayoutAuditRunner(LayoutAuditRunner runner) { g_runner = runner; }

void AuditDialogLayout() {
  // Without the window side there is no dialog to measure, and nothing to say.
  if (!g_runner) return;
  ShowAuditOutcome(g_runner());
}

void AuditLayoutCommand(int, LPARAM) { AuditDialogLayout(); }
