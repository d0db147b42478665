// The Scheduler dialog (the list of events: Enter switches one on or off,
// Delete removes it) and the Add/Edit Scheduled Event dialog.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <vector>

#include "core/database.h"
#include "library/scheduler.h"
#include "library/scheduler_form.h"

class KeyboardList;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

constexpr int IDD_SCHEDULER = 870;
constexpr int IDC_SCHEDULE_LIST = 871;
constexpr int IDC_SCHEDULE_ADD = 872;
constexpr int IDC_SCHEDULE_EDIT = 873;
constexpr int IDD_SCHEDULED_EVENT = 880;
constexpr int IDC_EVENT_NAME = 881;
constexpr int IDC_EVENT_ACTION = 882;
constexpr int IDC_EVENT_SOURCE = 883;
constexpr int IDC_EVENT_FILE = 884;
constexpr int IDC_EVENT_BROWSE = 885;
constexpr int IDC_EVENT_STATION = 886;
constexpr int IDC_EVENT_DATE = 887;
constexpr int IDC_EVENT_TIME = 888;
constexpr int IDC_EVENT_REPEAT = 889;
constexpr int IDC_EVENT_ENABLED = 890;
constexpr int IDC_EVENT_DURATION = 891;
constexpr int IDC_EVENT_STOP = 892;

class ScheduledEventDialog : public wxDialog {
 public:
  // target: the event edited, or null to add one.
  ScheduledEventDialog(wxWindow* parent, const ScheduledEvent* target);

  // OK: checks the fields, stores the event and ends with OK; on a refusal
  // the box is shown, the focus goes to the field and the dialog stays.
  bool Save();
  // File shows the file field and its button, Radio the station list.
  void UpdateSourceControls();

  wxTextCtrl* name = nullptr;
  wxChoice* action = nullptr;
  wxChoice* source = nullptr;
  wxStaticText* fileLabel = nullptr;
  wxTextCtrl* file = nullptr;
  wxButton* browse = nullptr;
  wxStaticText* stationLabel = nullptr;
  wxChoice* station = nullptr;
  wxTextCtrl* date = nullptr;
  wxTextCtrl* time = nullptr;
  wxChoice* repeat = nullptr;
  wxTextCtrl* duration = nullptr;
  wxChoice* stop = nullptr;
  wxCheckBox* enabled = nullptr;

 private:
  void Browse();
  ScheduleForm Form() const;

  bool editing_ = false;
  int targetId_ = 0;
  std::vector<int> stationIds_;  // of the station list's rows
  std::wstring shownDate_;
  std::wstring shownTime_;
};

class SchedulerDialog : public wxDialog {
 public:
  explicit SchedulerDialog(wxWindow* parent);

  void RefreshList();
  // Shows what a command answered: the list read again and its selection.
  void ShowUpdate(ScheduleListUpdate update);
  void AddEvent();
  void EditEvent();
  void ToggleSelected();
  void DeleteSelected();

  KeyboardList* list = nullptr;
  std::vector<ScheduledEvent> shown;

 private:
  int SelectedRow() const;
};

// Installs the real dialogs into their seam; called once at start.
void InstallSchedulerDialogs();
