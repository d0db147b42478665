// The Scheduler list and the Add/Edit Scheduled Event dialog under Xvfb, on a
// real database file, with the clock pinned through the database's clock seam
// and the zone pinned to Europe/Paris: keys pressed through the X server
// (xdotool), the real message boxes answered as a user would, what is stored
// and spoken, and what the accessibility bus tells a screen reader.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "library/scheduler_dialogs_ui.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/messages_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/process.h"
#include "tests/library/library_fixtures.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

// From gdk/gdkx.h, whose X11 macros clash with GoogleTest's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

using libtest::Utc;

// 07:00:20 in Paris (CET) on Tuesday 10 March 2026.
const std::int64_t kNow = Utc(2026, 3, 10, 6, 0, 20);
std::int64_t PinnedNow() { return kNow; }

using testenv::PumpUntil;

// A box as the user sees it: caption, text, icon and the window it belongs to.
struct Box {
  std::string title;
  std::string text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  GtkWindow* owner = nullptr;
};

// The program's message box: the toolkit's own, over the window in use.
int RealMessageBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo) {
  long style = yesNo ? wxYES_NO : wxOK;
  switch (icon) {
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    case MessageIcon::Warning: style |= wxICON_WARNING; break;
    case MessageIcon::Error: style |= wxICON_ERROR; break;
    case MessageIcon::Question: style |= wxICON_QUESTION; break;
  }
  wxMessageDialog dialog(GetOwnerWindow(), text, caption, style);
  const int r = dialog.ShowModal();
  return r == wxID_YES ? 6 : r == wxID_NO ? 7 : 1;
}

// Reads every box GTK shows and presses its OK: GTK runs the box's own loop,
// where this timer still fires.
class BoxAnswerer : public wxTimer {
 public:
  BoxAnswerer() { Start(10); }
  void Notify() override {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
      Box box;
      const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
      box.title = title ? title : "";
      gchar* text = nullptr;
      g_object_get(w->data, "text", &text, "message-type", &box.type, nullptr);
      box.text = text ? text : "";
      g_free(text);
      box.owner = gtk_window_get_transient_for(GTK_WINDOW(w->data));
      boxes.push_back(box);
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
  }
  std::vector<Box> boxes;
};

using testdialog::ShownDialog;

// Runs `body` once a dialog with that id is shown: from inside its modal loop.
class WhenShown : public wxTimer {
 public:
  WhenShown(int id, std::function<void(wxDialog*)> body) : id_(id), body_(std::move(body)) { Start(10); }
  void Notify() override {
    if (wxDialog* d = ShownDialog(id_)) {
      Stop();
      ran = true;
      body_(d);
      // A body that failed must still end the modal loop it runs in.
      if (::testing::Test::HasFatalFailure() && d->IsModal()) d->EndModal(wxID_CANCEL);
      return;
    }
  }
  bool ran = false;

 private:
  int id_;
  std::function<void(wxDialog*)> body_;
};

GtkWidget* Gtk(wxWindow* w) { return GTK_WIDGET(w->GetHandle()); }

// The window is active and GTK's focus is in the control (a combo box holds
// it in its button).
bool HasGtkFocus(wxWindow* control) {
  GtkWindow* top = GTK_WINDOW(Gtk(wxGetTopLevelParent(control)));
  GtkWidget* focus = gtk_window_get_focus(top);
  return gtk_window_is_active(top) && focus &&
         (focus == Gtk(control) || gtk_widget_is_ancestor(focus, Gtk(control)));
}

// The dialog is mapped and holds the X input focus: Xvfb runs no window
// manager, so xdotool gives it.
bool Focus(wxTopLevelWindow* window, wxWindow* control) {
  window->Show();
  if (!PumpUntil([&] { return gtk_widget_get_mapped(Gtk(window)); })) return false;
  const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(Gtk(window)));
  if (testenv::Run("xdotool windowfocus --sync " + std::to_string(xid)) != 0) return false;
  control->SetFocus();
  return PumpUntil([&] { return window->IsActive() && HasGtkFocus(control); });
}

bool Keys(const std::string& keys) { return testenv::Run("xdotool key --delay 20 " + keys) == 0; }

std::string SpeechFile() { return testenv::Root() + "/speech.txt"; }
std::string Spoken() { return testenv::ReadFile(SpeechFile()); }
void ClearSpoken() { testenv::WriteFile(SpeechFile(), ""); }

LRESULT Receive(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  return 0;
}

std::vector<ScheduledEvent> Events() { return Database::LoadScheduledEvents(); }

// What a screen reader reads of the window's showing controls, as
// tests/library/atspi_controls.py prints it once it equals `expected`.
ProcessResult ReadAsScreenReader(const std::string& window, const std::string& expected) {
  return testdialog::RunWhilePumping(
      {"/usr/bin/python3", testenv::SourceDir() + "/tests/library/atspi_controls.py", g_get_prgname(), window, expected});
}

class SchedulerDialogsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    savedTz_ = tz ? tz : "";
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    // The text tables, as the program fills them at start-up.
    static const bool translations = [] {
      InitTranslations();
      return true;
    }();
    (void)translations;
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("sched-ui") + "/tallowbrine");
    ASSERT_TRUE(Database::Open());
    Database::SetClockForTesting(&PinnedNow);
    ShellOps ops;
    ops.messageBox = &RealMessageBox;
    SetShellOps(ops);
    StartMessageDelivery();
    SetMainReceiver(&Receive);
    ASSERT_TRUE(InitSpeechQueue());
    ClearSpoken();
    Playlist = {L"/music/first.mp3", L"/music/current song.mp3", L"/music/third.mp3"};
    PlayerState = PlayerStateRecord{};
    PlayerState.current_index = 1;
    testenv::TestEventLoop();
  }
  void TearDown() override {
    for (wxDialog* d : dialogs_) d->Destroy();
    PumpUntil([] { return wxTopLevelWindows.empty(); });
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    StopMessageDelivery();
    SetShellOps(ShellOps{});
    Playlist.clear();
    PlayerState = PlayerStateRecord{};
    Database::SetClockForTesting(nullptr);
    Database::Close();
    desktop::SetExecutablePathForTesting("");
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

  // A dialog the test owns, destroyed after it.
  template <typename D>
  D* Own(D* dialog) {
    dialogs_.push_back(dialog);
    return dialog;
  }

  // Presses Enter in the duration field, where Enter presses OK.
  bool PressOk(ScheduledEventDialog* d) { return Focus(d, d->duration) && Keys("Return"); }

  std::vector<wxDialog*> dialogs_;
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(SchedulerDialogsUi, AddWithOnlyANameStoresTheDefaultsOnceAndEscapeAddsNothing) {
  auto* scheduler = Own(new SchedulerDialog(nullptr));
  ASSERT_TRUE(Focus(scheduler, scheduler->list));
  EXPECT_EQ(scheduler->list->GetRowCount(), 0);

  // Alt+A opens the event dialog; the name is typed, Enter saves.
  std::string opened;
  WhenShown typeName(IDD_SCHEDULED_EVENT, [&](wxDialog* dialog) {
    auto* d = static_cast<ScheduledEventDialog*>(dialog);
    opened = d->GetTitle().ToStdString();
    EXPECT_EQ(d->file->GetValue(), "/music/current song.mp3");
    EXPECT_EQ(d->date->GetValue(), "2026-03-10");
    EXPECT_EQ(d->time->GetValue(), "08:00");
    EXPECT_EQ(d->duration->GetValue(), "0");
    ASSERT_TRUE(Focus(d, d->name));
    ASSERT_EQ(testenv::Run("xdotool type --delay 20 Wake"), 0);
    ASSERT_TRUE(PumpUntil([&] { return d->name->GetValue() == "Wake"; }));
    ASSERT_TRUE(Keys("Return"));
  });
  ASSERT_TRUE(Keys("alt+a"));
  ASSERT_TRUE(PumpUntil([] { return Spoken().find("Schedule added") != std::string::npos; }));
  EXPECT_EQ(opened, "Add Scheduled Event");
  EXPECT_EQ(Spoken(), "! Schedule added\n");

  const std::vector<ScheduledEvent> stored = Events();
  ASSERT_EQ(stored.size(), 1u);
  const ScheduledEvent& e = stored[0];
  EXPECT_EQ(e.name, L"Wake");
  EXPECT_EQ(e.action, static_cast<int>(ScheduleAction::Play));
  EXPECT_EQ(e.source_type, static_cast<int>(ScheduleSource::File));
  EXPECT_EQ(e.source_path, L"/music/current song.mp3");
  EXPECT_EQ(e.radio_station_id, 0);
  EXPECT_EQ(e.scheduled_time, Utc(2026, 3, 10, 7, 0, 0));  // an hour from now, seconds 0
  EXPECT_EQ(e.repeat_type, static_cast<int>(ScheduleRepeat::Once));
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.last_run, 0);
  EXPECT_EQ(e.duration, 0);
  EXPECT_EQ(e.stop_action, static_cast<int>(ScheduleStopAction::StopBoth));
  EXPECT_EQ(scheduler->list->GetRowCount(), 1);
  EXPECT_EQ(scheduler->shown.at(0).display, L"[On] Wake - Play @ 2026-03-10 08:00 (Once)");

  // Escape in the event dialog closes it with nothing stored or said.
  ClearSpoken();
  bool escaped = false;
  WhenShown escape(IDD_SCHEDULED_EVENT, [&](wxDialog* dialog) {
    auto* d = static_cast<ScheduledEventDialog*>(dialog);
    ASSERT_TRUE(Focus(d, d->name));
    ASSERT_EQ(testenv::Run("xdotool type --delay 20 Other"), 0);
    ASSERT_TRUE(PumpUntil([&] { return d->name->GetValue() == "Other"; }));
    ASSERT_TRUE(Keys("Escape"));
    escaped = true;
  });
  ASSERT_TRUE(Focus(scheduler, scheduler->list));
  ASSERT_TRUE(Keys("alt+a"));
  ASSERT_TRUE(PumpUntil([&] { return escaped && !ShownDialog(IDD_SCHEDULED_EVENT); }));
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(scheduler->list->GetRowCount(), 1);
  EXPECT_EQ(Spoken(), "");
}

struct RefusalCase {
  const char* what;
  std::function<void(ScheduledEventDialog*, int favorite)> change;
  const char* text;
  wxWindow* (*field)(ScheduledEventDialog*);
};

TEST_F(SchedulerDialogsUi, ARefusedEventNamesTheFaultInABoxAndTheFocusGoesToItsField) {
  const int stored = Database::InsertScheduledEvent({.name = L"Stored",
                                                     .source_path = L"/music/stored.mp3",
                                                     .scheduled_time = Utc(2026, 3, 11, 5, 30),
                                                     .repeat_type = 1,
                                                     .duration = 15});
  ASSERT_GE(stored, 0);
  const std::vector<ScheduledEvent> before = Events();

  const auto pickRadio = [](ScheduledEventDialog* d) {
    d->source->SetSelection(static_cast<int>(ScheduleSource::RadioFavorite));
    d->UpdateSourceControls();
  };
  const RefusalCase cases[] = {
      {"empty name", [](ScheduledEventDialog* d, int) { d->name->ChangeValue(""); }, "Please enter a name.",
       [](ScheduledEventDialog* d) -> wxWindow* { return d->name; }},
      {"radio whose station was deleted while the dialog was open",
       [&](ScheduledEventDialog* d, int id) {
         pickRadio(d);
         ASSERT_TRUE(Database::DeleteRadioFavorite(id));
       },
       "Please select a radio station.",
       [](ScheduledEventDialog* d) -> wxWindow* { return d->station; }},
      {"empty file", [](ScheduledEventDialog* d, int) { d->file->ChangeValue(""); }, "Please select a file.",
       [](ScheduledEventDialog* d) -> wxWindow* { return d->file; }},
      {"a day beyond its month", [](ScheduledEventDialog* d, int) { d->date->ChangeValue("2026-02-30"); },
       "Please enter a valid date and time.",
       [](ScheduledEventDialog* d) -> wxWindow* { return d->date; }},
      {"hour 25", [](ScheduledEventDialog* d, int) { d->time->ChangeValue("25:00"); },
       "Please enter a valid date and time.",
       [](ScheduledEventDialog* d) -> wxWindow* { return d->time; }},
  };
  BoxAnswerer answerer;
  for (bool editing : {false, true}) {
    for (const RefusalCase& c : cases) {
      SCOPED_TRACE(std::string(editing ? "Edit: " : "Add: ") + c.what);
      int id = Database::InsertRadioFavorite(L"Blues", L"http://radio.test/blues");
      ASSERT_GE(id, 0);
      const std::vector<ScheduledEvent> events = Events();
      auto* d = Own(new ScheduledEventDialog(nullptr, editing ? &events.at(0) : nullptr));
      if (!editing) d->name->ChangeValue("Wake");
      // The one favourite, shown chosen, is the one that goes.
      ASSERT_EQ(d->station->GetStringSelection(), "Blues");
      c.change(d, id);
      wxWindow* field = c.field(d);
      answerer.boxes.clear();
      ASSERT_TRUE(PressOk(d));
      ASSERT_TRUE(PumpUntil([&] { return !answerer.boxes.empty() && HasGtkFocus(field); }))
          << answerer.boxes.size() << " boxes";
      ASSERT_EQ(answerer.boxes.size(), 1u);
      EXPECT_EQ(answerer.boxes[0].title, editing ? "Edit Schedule" : "Add Schedule");
      EXPECT_EQ(answerer.boxes[0].text, c.text);
      EXPECT_EQ(answerer.boxes[0].type, GTK_MESSAGE_WARNING);
      EXPECT_EQ(answerer.boxes[0].owner, GTK_WINDOW(Gtk(d)));
      EXPECT_EQ(wxWindow::FindFocus(), field);
      EXPECT_TRUE(d->IsShown());
      const std::vector<ScheduledEvent> after = Events();
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after[0].display, before[0].display);
      EXPECT_EQ(after[0].source_path, before[0].source_path);
      d->Hide();
      Database::DeleteRadioFavorite(id);
    }
  }
}

TEST_F(SchedulerDialogsUi, DurationsAreDigitsAndWhatIsNotANumberOfMinutesSavesNoLimit) {
  const struct {
    const char* typed;
    int stored;
  } cases[] = {{"90", 90}, {"", 0}, {"abc", 0}, {"2147483647", 2147483647}, {"2147483648", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* d = Own(new ScheduledEventDialog(nullptr, nullptr));
    d->duration->ChangeValue(c.typed);  // as a paste puts it there
    d->name->ChangeValue(std::string("Duration ") + c.typed);
    ASSERT_TRUE(PressOk(d));
    ASSERT_TRUE(PumpUntil([&] { return !d->IsShown(); }));
    const std::vector<ScheduledEvent> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, Utf8ToWide(std::string("Duration ") + c.typed));
    EXPECT_EQ(events.back().duration, c.stored);
  }

  // Typed keys: letters never reach the field.
  auto* d = Own(new ScheduledEventDialog(nullptr, nullptr));
  ASSERT_TRUE(Focus(d, d->duration));
  d->duration->SelectAll();
  ASSERT_EQ(testenv::Run("xdotool type --delay 20 '9x-0'"), 0);
  ASSERT_TRUE(PumpUntil([&] { return d->duration->GetValue().EndsWith("0"); }));
  EXPECT_EQ(d->duration->GetValue(), "90");
}

TEST_F(SchedulerDialogsUi, RadioShowsTheStationListInPlaceOfTheFileAndEveryControlIsLabelled) {
  ASSERT_GE(Database::InsertRadioFavorite(L"Blues", L"http://radio.test/blues"), 0);
  const int jazz = Database::InsertRadioFavorite(L"Jazz", L"http://radio.test/jazz");
  ASSERT_GE(jazz, 0);
  auto* d = Own(new ScheduledEventDialog(nullptr, nullptr));
  d->name->ChangeValue("Morning");
  d->file->ChangeValue("/music/typed path.mp3");
  ASSERT_TRUE(Focus(d, d->source));

  // Fields are named by their labels, lists by their choice and their label,
  // buttons and the check box by their own text.
  const std::string fileShown =
      "text '' labelled-by 'Name:'\n"
      "combo box 'Playback' labelled-by 'Action:'\n"
      "combo box 'File' labelled-by 'Source:'\n"
      "text '' labelled-by 'File:'\n"
      "push button 'Browse...' labelled-by ''\n"
      "text '' labelled-by 'Date:'\n"
      "text '' labelled-by 'Time:'\n"
      "combo box 'Once' labelled-by 'Repeat:'\n"
      "text '' labelled-by 'Duration:'\n"
      "combo box 'Both' labelled-by 'Stop:'\n"
      "check box 'Enabled' labelled-by ''\n"
      "push button 'OK' labelled-by ''\n"
      "push button 'Cancel' labelled-by ''\n";
  ProcessResult r = ReadAsScreenReader("Add Scheduled Event", fileShown);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, fileShown);

  // Down on the source list picks Radio: the file field, its button and its
  // label go, the station list and its label come.
  ASSERT_TRUE(Keys("Down"));
  ASSERT_TRUE(PumpUntil([&] { return d->station->IsShown(); }));
  EXPECT_EQ(d->source->GetSelection(), static_cast<int>(ScheduleSource::RadioFavorite));
  for (wxWindow* w : std::initializer_list<wxWindow*>{d->fileLabel, d->file, d->browse}) {
    EXPECT_FALSE(w->IsShown());
    EXPECT_FALSE(gtk_widget_get_visible(Gtk(w)));
  }
  for (wxWindow* w : std::initializer_list<wxWindow*>{d->stationLabel, d->station}) {
    EXPECT_TRUE(w->IsShown());
    EXPECT_TRUE(gtk_widget_get_mapped(Gtk(w)));
  }
  EXPECT_EQ(d->station->GetStringSelection(), "Blues");
  const std::string radioShown =
      "text '' labelled-by 'Name:'\n"
      "combo box 'Playback' labelled-by 'Action:'\n"
      "combo box 'Radio' labelled-by 'Source:'\n"
      "combo box 'Blues' labelled-by 'Radio:'\n"
      "text '' labelled-by 'Date:'\n"
      "text '' labelled-by 'Time:'\n"
      "combo box 'Once' labelled-by 'Repeat:'\n"
      "text '' labelled-by 'Duration:'\n"
      "combo box 'Both' labelled-by 'Stop:'\n"
      "check box 'Enabled' labelled-by ''\n"
      "push button 'OK' labelled-by ''\n"
      "push button 'Cancel' labelled-by ''\n";
  r = ReadAsScreenReader("Add Scheduled Event", radioShown);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, radioShown);

  // Back to File: the typed path is still there.
  ASSERT_TRUE(Focus(d, d->source));
  ASSERT_TRUE(Keys("Up"));
  ASSERT_TRUE(PumpUntil([&] { return d->file->IsShown(); }));
  EXPECT_FALSE(d->station->IsShown());
  EXPECT_FALSE(d->stationLabel->IsShown());
  EXPECT_EQ(d->file->GetValue(), "/music/typed path.mp3");

  // Saved as Radio, the event holds the chosen favourite and its address.
  ASSERT_TRUE(Focus(d, d->source));
  ASSERT_TRUE(Keys("Down"));
  ASSERT_TRUE(PumpUntil([&] { return d->station->IsShown(); }));
  d->station->SetSelection(d->station->FindString("Jazz"));
  ASSERT_TRUE(PressOk(d));
  ASSERT_TRUE(PumpUntil([&] { return !d->IsShown(); }));
  const std::vector<ScheduledEvent> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source_type, static_cast<int>(ScheduleSource::RadioFavorite));
  EXPECT_EQ(events[0].radio_station_id, jazz);
  EXPECT_EQ(events[0].source_path, L"http://radio.test/jazz");
}

TEST_F(SchedulerDialogsUi, EnterSwitchesAnEventSpaceDoesNothingDeleteSelectsTheNextAndEscapeCloses) {
  const wchar_t* const names[] = {L"Alpha", L"Bravo", L"Charlie"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_GE(Database::InsertScheduledEvent(
                  {.name = names[i], .source_path = L"/music/x.mp3", .scheduled_time = Utc(2026, 3, 11, 5, i)}),
              0);
  }
  auto* d = Own(new SchedulerDialog(nullptr));
  ASSERT_TRUE(Focus(d, d->list));
  ASSERT_EQ(d->list->GetSelectedRows(), std::vector<int>{0});
  const auto rowText = [&](int row) { return WideToUtf8(d->shown.at(row).display); };
  const auto said = [](const std::string& text) {
    return PumpUntil([&] { return Spoken() == "! " + text + "\n"; });
  };
  EXPECT_EQ(rowText(0), "[On] Alpha - Play @ 2026-03-11 06:00 (Once)");

  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(said("Disabled")) << Spoken();
  EXPECT_EQ(rowText(0), "[Off] Alpha - Play @ 2026-03-11 06:00 (Once)");
  EXPECT_FALSE(Events()[0].enabled);
  EXPECT_EQ(d->list->GetSelectedRows(), std::vector<int>{0});

  ClearSpoken();
  ASSERT_TRUE(Keys("KP_Enter"));
  ASSERT_TRUE(said("Enabled")) << Spoken();
  EXPECT_EQ(rowText(0), "[On] Alpha - Play @ 2026-03-11 06:00 (Once)");
  EXPECT_TRUE(Events()[0].enabled);

  // Space leaves row 0 as it is: Enter on the next row is all that is said.
  ClearSpoken();
  ASSERT_TRUE(Keys("space Down Return"));
  ASSERT_TRUE(said("Disabled")) << Spoken();
  EXPECT_EQ(rowText(0), "[On] Alpha - Play @ 2026-03-11 06:00 (Once)");
  EXPECT_EQ(rowText(1), "[Off] Bravo - Play @ 2026-03-11 06:01 (Once)");
  EXPECT_EQ(d->list->GetSelectedRows(), std::vector<int>{1});

  // Delete: the row that took its place is selected; the last row's place
  // goes to the new last row.
  ClearSpoken();
  ASSERT_TRUE(Keys("Delete"));
  ASSERT_TRUE(said("Schedule removed")) << Spoken();
  ASSERT_EQ(d->list->GetRowCount(), 2);
  EXPECT_EQ(rowText(1), "[On] Charlie - Play @ 2026-03-11 06:02 (Once)");
  EXPECT_EQ(d->list->GetSelectedRows(), std::vector<int>{1});
  EXPECT_EQ(d->list->GetFocusedRow(), 1);
  ClearSpoken();
  ASSERT_TRUE(Keys("Delete"));
  ASSERT_TRUE(said("Schedule removed")) << Spoken();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].name, L"Alpha");
  EXPECT_EQ(d->list->GetSelectedRows(), std::vector<int>{0});
  EXPECT_EQ(d->list->GetFocusedRow(), 0);

  const std::string shown =
      "table 'Scheduled events (Enter = toggle, Delete = remove, Escape = close):' labelled-by "
      "'Scheduled events (Enter = toggle, Delete = remove, Escape = close):'\n"
      "push button 'Add...' labelled-by ''\n"
      "push button 'Edit...' labelled-by ''\n"
      "push button 'Close' labelled-by ''\n";
  const ProcessResult r = ReadAsScreenReader("Scheduler", shown);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, shown);

  // As Ctrl+S runs it: modal, and Escape in the list ends it.
  d->Hide();
  WhenShown escape(IDD_SCHEDULER, [&](wxDialog*) {
    ASSERT_TRUE(Focus(d, d->list));
    ASSERT_TRUE(Keys("Escape"));
  });
  EXPECT_EQ(d->ShowModal(), wxID_CANCEL);
  EXPECT_TRUE(escape.ran);
  EXPECT_FALSE(d->IsShown());
}

}  // namespace
