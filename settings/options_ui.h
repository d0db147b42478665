// The Options dialog: a notebook of thirteen pages over OK and Cancel. The
// controls only show the model's form (settings/options.h); the layout audit
// builds it too, without showing it.
#pragma once

#include <wx/dialog.h>

#include "settings/options.h"

class wxNotebook;

// Builds, translates (before any field is filled, so a stored path or
// template equal to a text key keeps its text) and fills the dialog.
wxDialog* CreateOptionsDialog(wxWindow* owner);
wxNotebook* OptionsNotebook(wxDialog* dialog);

// Installs the real window into its seam; called once at start.
void InstallOptionsDialog();
