// The audit's walk: the Options dialog built without being shown (its fill
// runs, in the active language), every page visited, each control measured
// in its own font.
#include "settings/layout_audit_ui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <map>

#include "platform/desktop/owner_window_ui.h"
#include "settings/options_ui.h"

namespace {

// The report keeps the dialog ids of OK and Cancel, which wx moves into its
// own range.
int ReportedId(int id) {
  if (id == wxID_OK) return 1;
  if (id == wxID_CANCEL) return 2;
  return id;
}

void Collect(wxWindow* parent, std::vector<AuditedControl>* out) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel()) continue;
    AuditKind kind;
    bool measured = true;
    if (dynamic_cast<wxStaticText*>(child)) kind = AuditKind::Label;
    else if (dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child)) kind = AuditKind::CheckOrRadio;
    else if (dynamic_cast<wxButton*>(child)) kind = AuditKind::PushButton;
    else measured = false;
    if (measured) {
      AuditedControl c;
      c.id = ReportedId(child->GetId());
      c.text = child->GetLabel().ToStdWstring();
      c.kind = kind;
      c.width = child->GetSize().x;
      c.window = child;
      out->push_back(std::move(c));
    }
    // Pages and panels hold the controls; a control's own parts are not walked.
    if (!measured) Collect(child, out);
  }
}

// Best width less text width of a probe of each kind: what GTK adds around
// the text (about 1, 28 and 34 pixels with Adwaita).
std::map<AuditKind, int> MeasureMargins(wxWindow* parent) {
  const wxString text = "Probe text of a fair length";
  std::map<AuditKind, int> margins;
  wxWindow* probes[] = {new wxStaticText(parent, wxID_ANY, text), new wxCheckBox(parent, wxID_ANY, text),
                        new wxButton(parent, wxID_ANY, text)};
  const AuditKind kinds[] = {AuditKind::Label, AuditKind::CheckOrRadio, AuditKind::PushButton};
  for (int i = 0; i < 3; ++i) {
    probes[i]->Hide();
    margins[kinds[i]] = std::max(0, probes[i]->GetBestSize().x - probes[i]->GetTextExtent(text).x);
    probes[i]->Destroy();
  }
  return margins;
}

std::vector<TruncatedControl> RunAudit() {
  wxDialog* dialog = CreateOptionsDialog(GetMainWindow());
  if (!dialog) return {};
  std::vector<TruncatedControl> found = AuditWindow(dialog);
  dialog->Destroy();
  return found;
}

}  // namespace

std::vector<AuditedControl> CollectAuditedControls(wxWindow* root) {
  std::vector<AuditedControl> controls;
  if (root) Collect(root, &controls);
  return controls;
}

AuditMeasure ToolkitAuditMeasure(wxWindow* parent) {
  const std::map<AuditKind, int> margins = MeasureMargins(parent);
  return [margins](const AuditedControl& c, const std::wstring& displayed) {
    auto* window = static_cast<wxWindow*>(c.window);
    return window->GetTextExtent(displayed).x + margins.at(c.kind);
  };
}

std::vector<TruncatedControl> AuditWindow(wxWindow* root) {
  if (!root) return {};
  const std::vector<AuditedControl> controls = CollectAuditedControls(root);
  return FindTruncatedControls(controls, ToolkitAuditMeasure(root));
}

void InstallLayoutAudit() { SetLayoutAuditRunner(&RunAudit); }
