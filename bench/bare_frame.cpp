// The smallest wx program with a 500 x 150 frame: the reference the
// program's start-up is measured against.
#include <wx/app.h>
#include <wx/frame.h>

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tallowbrine", wxDefaultPosition, wxSize(500, 150));
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareApp);
