// The layout audit's walk over a built Options dialog (the window side).
#pragma once

#include <vector>

#include "settings/layout_audit.h"

class wxWindow;

// Every label, check box, radio button and push button below `root`, on
// every page, in creation order; nothing else (edit fields, whose text may
// be a secret, never).
std::vector<AuditedControl> CollectAuditedControls(wxWindow* root);
// The width each needs on this toolkit: its displayed text in its own font
// plus the margin GTK gives that kind of control, measured on a probe.
AuditMeasure ToolkitAuditMeasure(wxWindow* parent);
// The truncated controls of a built dialog, shown or not.
std::vector<TruncatedControl> AuditWindow(wxWindow* root);

// Installs the real window into its seam; called once at start.
void InstallLayoutAudit();
