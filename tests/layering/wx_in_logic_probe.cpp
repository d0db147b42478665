// Built only by the layering test: a logic library's flags must not find the
// toolkit, so this file must fail to compile.
#include <wx/string.h>

int ProbeToolkitBoundary() { return static_cast<int>(wxString("x").length()); }
