// The Options dialog opened as Ctrl+, opens it: from the command until the
// dialog is shown with the focus on its first control (goal: under 200 ms),
// beside the peer, a plain dialog with a notebook of thirteen pages of 130
// labels, check boxes and lists, focused the same way, so the ratio is what
// our dialog adds (its fill, translation and layout).
// Run under a display, for example:
//   xvfb-run -a dbus-run-session -- build/bench/bench_options_dialog
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>
#include <functional>
#include <vector>

#include "bench/window_bench_ui.h"
#include "core/settings.h"
#include "core/translate.h"
#include "settings/options.h"
#include "settings/options_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

wxDialog* ModalDialog() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsModal()) return d;
  }
  return nullptr;
}

// The dialog is mapped and GTK's focus is in its first control.
bool ShownWithFocus(wxDialog* d, int firstId) {
  wxWindow* first = d->FindWindow(firstId);
  if (!first || !gtk_widget_get_mapped(GTK_WIDGET(d->GetHandle()))) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d->GetHandle()));
  GtkWidget* control = GTK_WIDGET(first->GetHandle());
  return focus && (focus == control || gtk_widget_is_ancestor(focus, control));
}

// Runs `open` (which shows a modal dialog) and ends the dialog from its own
// loop once it is shown with the focus on `firstId`; the seconds that took.
double TimeOpen(const std::function<void()>& open, int firstId) {
  double seconds = 0;
  bool done = false;
  Clock::time_point start;
  const auto onIdle = [&](wxIdleEvent& event) {
    wxDialog* d = ModalDialog();
    if (done || !d) return;
    if (!ShownWithFocus(d, firstId)) {
      event.RequestMore();
      return;
    }
    done = true;
    seconds = Since(start);
    d->EndModal(wxID_CANCEL);
  };
  wxTheApp->Bind(wxEVT_IDLE, onIdle);
  start = Clock::now();
  open();
  wxTheApp->Unbind(wxEVT_IDLE, onIdle);
  return seconds;
}

constexpr int kPeerFirst = 100;

// Thirteen pages of ten plain controls each, labels before their lists.
void ShowPeerDialog() {
  wxDialog dialog(nullptr, wxID_ANY, "Peer");
  auto* book = new wxNotebook(&dialog, wxID_ANY);
  int id = kPeerFirst;
  for (int p = 0; p < 13; ++p) {
    auto* page = new wxPanel(book);
    auto* column = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < 5; ++i) {
      column->Add(new wxStaticText(page, wxID_ANY, "A label of some length:"), 0, wxALL, 4);
      if (i % 2 == 0) {
        wxString items[] = {"First", "Second", "Third"};
        column->Add(new wxChoice(page, id++, wxDefaultPosition, wxDefaultSize, 3, items), 0, wxALL, 4);
      } else {
        column->Add(new wxCheckBox(page, id++, "A check box of some length"), 0, wxALL, 4);
      }
    }
    page->SetSizer(column);
    book->AddPage(page, wxString::Format("Page %d", p));
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(book, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(&dialog, wxID_OK, "OK"));
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  top->Add(buttons, 0, wxALL, 8);
  dialog.SetSizerAndFit(top);
  wxWindow* first = dialog.FindWindow(kPeerFirst);
  dialog.Bind(wxEVT_SHOW, [&](wxShowEvent& e) {
    e.Skip();
    if (e.IsShown()) dialog.CallAfter([first] { first->SetFocus(); });
  });
  dialog.ShowModal();
}

void BM_OptionsOpen(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(TimeOpen([] { ShowOptionsCommand(0, 0); }, IDC_OUTPUT_DEVICE));
  state.counters["goal_ms"] = 200;
}
void BM_PeerNotebookOpen(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(TimeOpen(&ShowPeerDialog, kPeerFirst));
}
BENCHMARK(BM_OptionsOpen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerNotebookOpen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchui::RunUnderToolkit(argc, argv, [] {
    InitTranslations();
    // The settings of a first start; nothing is saved (Cancel).
    ResetSettingsToDefaults();
    Settings.Recording.Path = L"/tmp";
    // Two output devices, as a desktop usually has, without starting the audio layer.
    OptionsOps ops = DefaultOptionsOps();
    ops.listDevices = [] { return std::vector<OutputDevice>{{1, L"Built-in Audio", true}, {2, L"USB Headset", false}}; };
    SetOptionsOpsForTesting(ops);
    InstallOptionsDialog();
  });
}
