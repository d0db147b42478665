/*
 * The two wx dialogs over the scheduler's windowless commands. SchedulerDialog keeps `shown`, the
 * events as last read, and hands it with the selected row to the scheduler's toggle, delete and
 * edit functions; ShowUpdate then swaps in the answer's list only when the answer says the stored
 * events changed. ScheduledEventDialog is filled from OpenScheduleForm. On OK it gathers its
 * controls into a ScheduleForm and passes it to SaveScheduledEvent, along with the date and time
 * text it first showed. Add and Edit run the event dialog modally and, on OK, ask
 * ScheduledEventSaved for the list and row to show.
 */
#include "library/scheduler_dialogs_ui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/text.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "library/scheduler.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

// The items are text keys translated here, and the first is selected so a fresh choice never
// starts empty.
wxChoice* AddChoice(wxWindow* parent, int id, std::initializer_list<const char*> items) {
  auto* choice = new wxChoice(parent, id);
  for (const char* item : items) choice->Append(Translate(item));
  choice->SetSelection(0);
  return choice;
}

// A stored value outside the list leaves it without a selection.
void SelectStored(wxChoice* choice, int value) {
  // For the six-item repeat choice, a stored 6 or -1 shows no selection, and Form then reads that
  // choice back as wxNOT_FOUND (-1).
  choice->SetSelection(value >= 0 && value < static_cast<int>(choice->GetCount()) ? value : wxNOT_FOUND);
}

std::wstring Text(const wxTextCtrl* field) { return field->GetValue().ToStdWstring(); }

}  // namespace

ScheduledEventDialog::ScheduledEventDialog(wxWindow* parent, const ScheduledEvent* target)
    : wxDialog(parent, IDD_SCHEDULED_EVENT, "Add Scheduled Event"), editing_(target != nullptr) {
  // Two columns, labels left and controls right; column 1 grows so the text fields widen with the
  // dialog.
  auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
  grid->AddGrowableCol(1);
  // Each label just before its control: GTK ties the mnemonic and the
  // screen reader's name to it.
  auto label = [&](const char* text) {
    auto* l = new wxStaticText(this, wxID_ANY, text);
    grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
    return l;
  };
  label("&Name:");
  name = new wxTextCtrl(this, IDC_EVENT_NAME);
  grid->Add(name, 1, wxEXPAND);
  label("&Action:");
  // Form stores the selected index itself as form.action, so these items must stay in the order of
  // the stored values; the same holds for source, repeat and stop.
  action = AddChoice(this, IDC_EVENT_ACTION, {"Playback", "Recording", "Both"});
  grid->Add(action);
  label("&Source:");
  source = AddChoice(this, IDC_EVENT_SOURCE, {"File", "Radio"});
  grid->Add(source);
  // Kept so UpdateSourceControls can hide the label together with its field.
  fileLabel = label("&File:");
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  file = new wxTextCtrl(this, IDC_EVENT_FILE, wxEmptyString, wxDefaultPosition, wxSize(360, -1));
  browse = new wxButton(this, IDC_EVENT_BROWSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  fileRow->Add(file, 1, wxEXPAND);
  fileRow->Add(browse, 0, wxLEFT, 4);
  grid->Add(fileRow, 1, wxEXPAND);
  stationLabel = label("Ra&dio:");
  station = new wxChoice(this, IDC_EVENT_STATION);
  grid->Add(station, 1, wxEXPAND);
  // Two text fields rather than wx's pickers: on GTK those are composites
  // whose entry the screen reader reads without its label.
  label("&Date:");
  date = new wxTextCtrl(this, IDC_EVENT_DATE);
  grid->Add(date);
  label("&Time:");
  time = new wxTextCtrl(this, IDC_EVENT_TIME);
  grid->Add(time);
  label("&Repeat:");
  repeat = AddChoice(this, IDC_EVENT_REPEAT, {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"});
  grid->Add(repeat);
  label("D&uration:");
  auto* durationRow = new wxBoxSizer(wxHORIZONTAL);
  duration = new wxTextCtrl(this, IDC_EVENT_DURATION, "0");
  durationRow->Add(duration);
  durationRow->Add(new wxStaticText(this, wxID_ANY, "minutes (0 = no limit)"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
  grid->Add(durationRow);
  label("S&top:");
  stop = AddChoice(this, IDC_EVENT_STOP, {"Both", "Playback only", "Recording only"});
  grid->Add(stop);
  enabled = new wxCheckBox(this, IDC_EVENT_ENABLED, "&Enabled");
  enabled->SetValue(true);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxEXPAND | wxALL, 10);
  top->Add(enabled, 0, wxLEFT | wxRIGHT, 10);
  // The returned OK button gets its own handler below that never skips the event, so the dialog's
  // default OK handling does not close it; only a successful Save ends the dialog.
  wxButton* ok = AddOkCancelRow(this, top, wxALL, 10);

  // Before any field is filled, so stored names and paths show as stored.
  TranslateDialog(this);
  // The title is set after TranslateDialog and chosen by whether a target was given.
  SetTitle(Translate(editing_ ? "Edit Scheduled Event" : "Add Scheduled Event"));
  // The button's visible label is only "...", so it is given a translated name for screen readers.
  SetAccessibleName(browse, Translate("BTN_BROWSE"));

  // A new event leaves targetId_ at 0, which Save passes as "store as new".
  if (target) targetId_ = target->id;
  const ScheduleFormStart start = OpenScheduleForm(target);
  const ScheduleForm& form = start.form;
  // stationIds_ runs parallel to the station rows: row i is start.favorites[i], which is how Form
  // maps the selected row back to an id.
  for (const RadioFavorite& f : start.favorites) {
    station->Append(f.name);
    stationIds_.push_back(f.id);
  }
  // There is no break, so the last matching favourite is selected; with no match the choice stays
  // unselected.
  for (std::size_t i = 0; i < stationIds_.size(); ++i) {
    if (stationIds_[i] == form.station_id) station->SetSelection(static_cast<int>(i));
  }
  name->ChangeValue(form.name);
  SelectStored(action, form.action);
  SelectStored(source, form.source);
  file->ChangeValue(form.file);
  SelectStored(repeat, form.repeat);
  enabled->SetValue(form.enabled);
  duration->ChangeValue(form.duration);
  SelectStored(stop, form.stop);
  // The text as first shown is remembered so Save can tell the checker whether the user changed
  // the date or the time.
  shownDate_ = form.date;
  shownTime_ = form.time;
  date->ChangeValue(shownDate_);
  time->ChangeValue(shownTime_);

  // Digits only, as the number field it stands for; editing keys pass.
  duration->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
    const int c = e.GetUnicodeKey();
    if (c != WXK_NONE && c >= 32 && (c < '0' || c > '9') && !e.ControlDown()) return;
    e.Skip();
  });
  source->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateSourceControls(); });
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Save(); });

  SetSizer(top);
  // Runs before Fit so the dialog is sized for whichever of the two fields shows at opening.
  UpdateSourceControls();
  Fit();
  name->SetFocus();
}

void ScheduledEventDialog::UpdateSourceControls() {
  // With no source selected (-1), isFile is false and the station list shows.
  const bool isFile = source->GetSelection() == static_cast<int>(ScheduleSource::File);
  // The inactive label goes too, so only the shown field's name is on screen.
  fileLabel->Show(isFile);
  file->Show(isFile);
  browse->Show(isFile);
  stationLabel->Show(!isFile);
  station->Show(!isFile);
  // Layout re-runs the sizers so the hidden row takes no space.
  Layout();
}

void ScheduledEventDialog::Browse() {
  const wxString filter = CaseFoldedFilter(
      wxString(Translate("All Supported")) +
      "|*.mp3;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.wma;*.aac;*.opus;*.aiff;*.ape;*.wv;*.mid;*.midi|" +
      wxString(Translate("All Files (*.*)")) + "|*");
  wxFileDialog dialog(this, Translate("Select Audio File"), wxEmptyString, wxEmptyString, filter,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // The file dialog starts at the path already typed, if any.
  if (!file->GetValue().empty()) dialog.SetPath(file->GetValue());
  if (dialog.ShowModal() == wxID_OK) file->ChangeValue(dialog.GetPath());
}

ScheduleForm ScheduledEventDialog::Form() const {
  ScheduleForm form;
  form.name = Text(name);
  form.action = action->GetSelection();
  form.source = source->GetSelection();
  form.file = Text(file);
  const int stationRow = station->GetSelection();
  // A station row of -1 (none selected) or one past stationIds_ leaves form.station_id at its
  // ScheduleForm default.
  if (stationRow >= 0 && stationRow < static_cast<int>(stationIds_.size())) form.station_id = stationIds_[stationRow];
  form.date = Text(date);
  form.time = Text(time);
  form.repeat = repeat->GetSelection();
  form.enabled = enabled->GetValue();
  form.duration = Text(duration);
  form.stop = stop->GetSelection();
  return form;
}

bool ScheduledEventDialog::Save() {
  const ScheduleFormResult r = SaveScheduledEvent(Form(), editing_ ? targetId_ : 0, shownDate_, shownTime_);
  if (r.message) {
    // A message with no bad field is a failed store, shown as an error; a refusal names a field
    // and is shown as a warning.
    const bool refused = r.bad != ScheduleField::None;
    ShowMessage(Translate(r.message), refused ? MessageIcon::Warning : MessageIcon::Error,
                Translate(editing_ ? "Edit Schedule" : "Add Schedule"));
    switch (r.bad) {
      case ScheduleField::Name: name->SetFocus(); break;
      case ScheduleField::Station: station->SetFocus(); break;
      case ScheduleField::File: file->SetFocus(); break;
      case ScheduleField::Date: date->SetFocus(); break;
      case ScheduleField::Time: time->SetFocus(); break;
      case ScheduleField::None: break;
    }
    return false;
  }
  // EndModal only applies to a ShowModal run; shown otherwise, the dialog records OK as its return
  // code and hides.
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Hide();
  }
  return true;
}

SchedulerDialog::SchedulerDialog(wxWindow* parent)
    : wxDialog(parent, IDD_SCHEDULER, "Scheduler", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Scheduled events (Enter = toggle, Delete = remove, Escape = close):"), 0,
           wxALL, 8);
  // One column 560 wide. Each row's text comes from `shown`, and a row past it gives empty text
  // rather than indexing out of range.
  list = new KeyboardList(this, IDC_SCHEDULE_LIST, {{wxEmptyString, 560}}, [this](unsigned row, unsigned) {
    return row < shown.size() ? wxString(shown[row].display) : wxString();
  });
  list->SetMinSize(wxSize(580, 300));
  top->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* add = new wxButton(this, IDC_SCHEDULE_ADD, "&Add...");
  auto* edit = new wxButton(this, IDC_SCHEDULE_EDIT, "&Edit...");
  auto* close = new wxButton(this, wxID_CANCEL, "Close");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(add, 0, wxRIGHT, 6);
  buttons->Add(edit);
  buttons->AddStretchSpacer();
  buttons->Add(close);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  SetMinSize(wxSize(300, 200));
  // Escape acts as the Close button, which ends the dialog with wxID_CANCEL.
  SetEscapeId(wxID_CANCEL);

  // Returning true consumes the key. A key with any modifier, and every other key, is left to the
  // list.
  list->SetKeyHandler([this](const wxKeyEvent& key) {
    if (key.HasAnyModifiers()) return false;
    switch (key.GetKeyCode()) {
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER:
        ToggleSelected();
        return true;
      case WXK_DELETE:
      case WXK_NUMPAD_DELETE:
        DeleteSelected();
        return true;
      default:
        return false;
    }
  });
  // The list's activation toggles the row, just as Enter does.
  list->SetActivateHandler([this](int) { ToggleSelected(); });
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddEvent(); });
  edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditEvent(); });

  RefreshList();
  TranslateDialog(this);
  // Runs after RefreshList has filled `shown`, so row 0 exists whenever it is selected.
  if (!shown.empty()) list->SelectRow(0);
  list->SetFocus();
}

void SchedulerDialog::RefreshList() { ShowUpdate(ScheduledEventsNow()); }

// The first selected row, or -1 when none is selected or the list shows a row past `shown`.
int SchedulerDialog::SelectedRow() const {
  const std::vector<int> rows = list->GetSelectedRows();
  if (rows.empty() || rows.front() >= static_cast<int>(shown.size())) return -1;
  return rows.front();
}

void SchedulerDialog::ShowUpdate(ScheduleListUpdate update) {
  // With no reread, both the list and its selection stay as they are.
  if (!update.reread) return;
  shown = std::move(update.events);
  list->ResetRows(static_cast<int>(shown.size()));
  // A select of -1 leaves whatever selection the list keeps after ResetRows.
  if (update.select >= 0) list->SelectRow(update.select);
}

void SchedulerDialog::AddEvent() {
  ScheduledEventDialog dialog(this, nullptr);
  // -1 tells ScheduledEventSaved this was an Add.
  if (dialog.ShowModal() == wxID_OK) ShowUpdate(ScheduledEventSaved(-1));
}

void SchedulerDialog::EditEvent() {
  const int row = SelectedRow();
  const ScheduledEvent* chosen = ScheduledEventToEdit(shown, row);
  if (!chosen) return;
  // The event is copied before the dialog opens, so the dialog works from its own value.
  const ScheduledEvent target = *chosen;
  ScheduledEventDialog dialog(this, &target);
  if (dialog.ShowModal() == wxID_OK) ShowUpdate(ScheduledEventSaved(row));
}

void SchedulerDialog::ToggleSelected() { ShowUpdate(ToggleScheduledEventAt(shown, SelectedRow())); }

void SchedulerDialog::DeleteSelected() { ShowUpdate(DeleteScheduledEventAt(shown, SelectedRow())); }

namespace {

void RunSchedulerDialog() {
  SchedulerDialog dialog(GetOwnerWindow());
  dialog.ShowModal();
}

}  // namespace

// From here on ShowSchedulerDialog opens a modal SchedulerDialog owned by GetOwnerWindow().
void InstallSchedulerDialogs() { SetSchedulerDialog(&RunSchedulerDialog); }
