// The smallest wx program with a 500 x 150 frame: the reference the
// program's start-up is measured against. With TB_BARE_KEY_FILE set it is
// also the bare key: a focused panel whose every key appends one line to
// that file, as the speech capture appends the program's answer.
#include <fcntl.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>
#include <string>

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tallowbrine", wxDefaultPosition, wxSize(500, 150));
    const char* file = std::getenv("TB_BARE_KEY_FILE");
    if (file && *file) {
      path_ = file;
      auto* panel = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
      frame->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // A modifier alone is no key of the program's either.
        const int code = event.GetKeyCode();
        if (code == WXK_CONTROL || code == WXK_SHIFT || code == WXK_ALT || code == WXK_RAW_CONTROL) return;
        const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::string line = "! key\n";
        if (write(fd, line.data(), line.size()) < 0) {
        }
        close(fd);
      });
      panel->SetFocus();
    }
    frame->Show();
    return true;
  }

 private:
  std::string path_;
};

wxIMPLEMENT_APP(BareApp);
