// The Options dialog's window: builds the thirteen pages, moves the model's
// form into the controls and back, and forwards the buttons that act at once.
#include "settings/options_ui.h"

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <map>

#include "core/settings.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "settings/hotkey_dialog_ui.h"
#include "settings/hotkeys.h"

namespace {

// The seek-unit boxes in the order of Settings.Movement.SeekUnits.
const int kSeekBoxIds[12] = {510, 511, 512, 513, 514, 515, 516, 545, 546, 517, 518, 519};
// Groups 1 to 7 in the form's order.
const int kGroupBoxIds[8] = {0, 561, 562, 563, 564, 565, IDC_EFFECT_CONVOLUTION, IDC_EFFECT_3D};

// A line of explanation: unlike a label it names no control, so GTK must not
// tie it to the control after it (the screen reader would read a check box
// by the page's explanation instead of its own text).
class NoteText : public wxStaticText {
 public:
  NoteText(wxWindow* parent, int id, const wxString& text) : wxStaticText(parent, id, text) {}

 protected:
  // wx asks this before tying a label's mnemonic to the next control; returning false skips that
  // tie for this text only, while other labels keep it.
  bool GTKWidgetNeedsMnemonic() const override { return false; }
};

// Converts the model's item texts in order, so item N in the list is entry N of the matching value
// table.
wxArrayString Items(const std::vector<std::wstring>& items) {
  wxArrayString out;
  for (const auto& item : items) out.Add(item);
  return out;
}

// Constructed once per opening: builds every page, fills the controls from FillOptionsForm, and on
// OK reads them back into a form for ApplyOptionsForm. Controls are reached by id through the
// three maps, which the row tables index.
class OptionsDialog : public wxDialog {
 public:
  explicit OptionsDialog(wxWindow* owner);
  wxNotebook* book() const { return book_; }
  // Initial focus goes to the device list, or to the amplify box when no device was listed; both
  // ids are created by PlaybackPage, so at() finds them.
  wxWindow* FirstControl() const {
    wxChoice* devices = choices_.at(IDC_OUTPUT_DEVICE);
    return devices->IsEmpty() ? static_cast<wxWindow*>(checks_.at(IDC_ALLOW_AMPLIFY)) : devices;
  }

 private:
  // One page: a panel whose controls stack in a column, scrolled when the
  // dialog is shorter than the column.
  wxScrolledWindow* Page(const char* title);
  // Label, Note and Check close any open row; Choice, Edit and Button do not, so after Row() those
  // controls sit side by side until the next Label, Note or Check.
  void Label(int id, const char* text);
  void Note(int id, const char* text);
  wxCheckBox* Check(int id, const char* text);
  wxChoice* Choice(int id, const std::vector<std::wstring>& items);
  wxTextCtrl* Edit(int id, long style = 0, int width = 320);
  wxTextCtrl* NumberField(int id);
  wxButton* Button(int id, const char* text);
  // Inside a row, wxEXPAND becomes a proportion of 1, so an edit takes the row's spare width and
  // its button keeps its own size; in the column the flags pass through unchanged.
  void Add(wxWindow* w, int flags = 0);
  // A text field and its button on one row.
  wxSizer* Row();

  // The pages, in the order of kOptionsPageNames.
  void PlaybackPage();
  void RecordingPage();
  void DownloadsPage();
  void SpeechPage();
  void MovementPage();
  void HotkeysPage();
  void EffectsPage();
  void AdvancedPage();
  void YouTubePage();
  void SoundTouchPage();
  void SpeedyPage();
  void SignalsmithPage();
  void MidiPage();
  using PageBuilder = void (OptionsDialog::*)();
  // The constructor pairs entry i with kOptionsPageNames[i], so the two lists must stay in the
  // same order and count.
  static constexpr PageBuilder kPageBuilders[kOptionsPageCount] = {
      &OptionsDialog::PlaybackPage,    &OptionsDialog::RecordingPage, &OptionsDialog::DownloadsPage,
      &OptionsDialog::SpeechPage,      &OptionsDialog::MovementPage,  &OptionsDialog::HotkeysPage,
      &OptionsDialog::EffectsPage,     &OptionsDialog::AdvancedPage,  &OptionsDialog::YouTubePage,
      &OptionsDialog::SoundTouchPage,  &OptionsDialog::SpeedyPage,    &OptionsDialog::SignalsmithPage,
      &OptionsDialog::MidiPage};

  // Appends the device names and hotkey lines to the lists, so it fills freshly built controls
  // once.
  void Fill(const OptionsForm& form);
  // Starts from the form shown at opening, so members without a control here (the device list,
  // deviceAtOpen, hotkeyLines, groups[0]) come back as filled.
  OptionsForm ReadForm() const;
  void ShowHotkeys(int select);
  void OnOk(wxCommandEvent&);
  void BrowseFolder(int editId, const char* title);
  void BrowseSoundFont();
  void BrowseImpulseResponse();
  void AddHotkey();
  void EditHotkey();
  void RemoveHotkey();
  // GTK callback for the window's "set-focus" signal; the dialog arrives as the user-data pointer.
  static void OnGtkFocus(GtkWindow*, GtkWidget* focus, gpointer dialog);

  wxNotebook* book_ = nullptr;
  // The page, its column sizer and the open row are the builders' current target; Page() replaces
  // them for each new tab.
  wxScrolledWindow* page_ = nullptr;
  wxBoxSizer* column_ = nullptr;
  wxSizer* row_ = nullptr;  // where Add puts controls while a row is open
  // Filled by Check, Choice and Edit keyed by control id; a later control with the same id would
  // replace the earlier entry.
  std::map<int, wxCheckBox*> checks_;
  std::map<int, wxChoice*> choices_;
  std::map<int, wxTextCtrl*> texts_;
  wxListBox* hotkeys_ = nullptr;
  // Baseline that ReadForm copies before overwriting the fields the controls hold.
  OptionsForm opened_;  // what the dialog showed when it opened
};

wxScrolledWindow* OptionsDialog::Page(const char* title) {
  page_ = new wxScrolledWindow(book_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL);
  // No horizontal scrolling, 10 pixels per vertical unit; OnGtkFocus divides pixel offsets by this
  // unit.
  page_->SetScrollRate(0, 10);
  column_ = new wxBoxSizer(wxVERTICAL);
  page_->SetSizer(column_);
  book_->AddPage(page_, wxString::FromUTF8(title));
  // A new page starts with no open row, so its first control goes into the column.
  row_ = nullptr;
  return page_;
}

void OptionsDialog::Add(wxWindow* w, int flags) {
  // Example: in a row an Edit gets proportion 1 with 4 px to its right; in the column it gets 6 px
  // on left, right and top and stretches across through wxEXPAND.
  if (row_) row_->Add(w, flags & wxEXPAND ? 1 : 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  else column_->Add(w, 0, wxLEFT | wxRIGHT | wxTOP | flags, 6);
}

wxSizer* OptionsDialog::Row() {
  // The row is added to the column at once and stays open, so the following Edit and Button land
  // in it.
  row_ = new wxBoxSizer(wxHORIZONTAL);
  column_->Add(row_, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 6);
  return row_;
}

// The label comes first: GTK ties the screen reader's name and the mnemonic
// to the control created after it.
void OptionsDialog::Label(int id, const char* text) {
  // Closing the row puts the label on its own line above the control it names.
  row_ = nullptr;
  Add(new wxStaticText(page_, id, wxString::FromUTF8(text)));
}

void OptionsDialog::Note(int id, const char* text) {
  row_ = nullptr;
  Add(new NoteText(page_, id, wxString::FromUTF8(text)));
}

wxCheckBox* OptionsDialog::Check(int id, const char* text) {
  row_ = nullptr;
  // Registered by id so Fill and ReadForm can reach it through checks_.
  auto* box = new wxCheckBox(page_, id, wxString::FromUTF8(text));
  checks_[id] = box;
  Add(box);
  return box;
}

wxChoice* OptionsDialog::Choice(int id, const std::vector<std::wstring>& items) {
  // A list built with no items (the output device) gets them later from Fill.
  auto* choice = new wxChoice(page_, id, wxDefaultPosition, wxDefaultSize, Items(items));
  choices_[id] = choice;
  Add(choice);
  return choice;
}

wxTextCtrl* OptionsDialog::Edit(int id, long style, int width) {
  auto* edit = new wxTextCtrl(page_, id, wxEmptyString, wxDefaultPosition, wxSize(width, -1), style);
  texts_[id] = edit;
  Add(edit, wxEXPAND);
  return edit;
}

// Digits only, read by our own parser at OK: a spin control would clamp by
// itself, where an out-of-range number must keep the old value.
wxTextCtrl* OptionsDialog::NumberField(int id) {
  // 100 pixels wide, narrower than the 320 of a text field.
  wxTextCtrl* edit = Edit(id, 0, 100);
  // The digits filter works on keystrokes; the value is still parsed and range-checked at OK.
  edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
  return edit;
}

wxButton* OptionsDialog::Button(int id, const char* text) {
  // Buttons are not kept in any map; their handlers are bound by id in the page builders.
  auto* button = new wxButton(page_, id, wxString::FromUTF8(text));
  Add(button);
  return button;
}

// At most this tall, so the OK and Cancel row stays on a 768-pixel screen
// with a panel and the title bar; at least this tall when made smaller.
constexpr int kMaxOptionsHeight = 600;
// Example: a fitted height of 800 gives a minimum of 360 and an initial 600; a fitted height of
// 300 gives 300 for both.
constexpr int kMinOptionsHeight = 360;

OptionsDialog::OptionsDialog(wxWindow* owner)
    : wxDialog(owner, IDD_OPTIONS, "Options", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  // Every page is a child of this notebook, and the tab labels come from kOptionsPageNames.
  book_ = new wxNotebook(this, IDC_OPTIONS_TABS);
  for (int i = 0; i < kOptionsPageCount; ++i) {
    // Page() must run first: the builder adds its controls to page_ and column_, which Page() just
    // set.
    Page(kOptionsPageNames[i]);
    (this->*kPageBuilders[i])();
  }

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(book_, 1, wxEXPAND | wxALL, 8);
  // The OK and Cancel row sits below the notebook, which alone takes the extra height.
  AddOkCancelRow(this, top, wxLEFT | wxRIGHT | wxBOTTOM, 8);

  // Before any field is filled: a stored template or path that happens to be
  // a text key ("Recording") must show as stored.
  TranslateDialog(this);
  // The hotkey list has no label created before it, and the impulse-response button's text is only
  // "...", so both get an explicit accessible name.
  SetAccessibleName(hotkeys_, wxString(Translate("Global Hotkeys")));
  SetAccessibleName(FindWindow(IDC_IR_BROWSE), wxString(Translate("Select Impulse Response file")));
  // Kept as the baseline for ReadForm; FillOptionsForm may already have written the Music folder
  // into Settings.
  opened_ = FillOptionsForm();
  Fill(opened_);
  // Fitted to the pages whole, then the pages may grow shorter and scroll;
  // never narrower than the widest page with its scroll bar.
  const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
  for (size_t i = 0; i < book_->GetPageCount(); ++i) {
    wxWindow* page = book_->GetPage(i);
    const wxSize need = page->GetSizer()->GetMinSize();
    // First pass: each page asks for its full content height, so the fit below makes the dialog
    // tall enough for the tallest page without scrolling.
    page->SetMinSize(wxSize(need.x + bar, need.y));
  }
  // Sizes the dialog to those minimums, giving the fitted width and height read below.
  SetSizerAndFit(top);
  for (size_t i = 0; i < book_->GetPageCount(); ++i) {
    wxWindow* page = book_->GetPage(i);
    // Second pass: the minimum height is released (-1) so pages can shrink and scroll, while the
    // minimum width stays at content plus scroll bar.
    page->SetMinSize(wxSize(page->GetSizer()->GetMinSize().x + bar, -1));
  }
  const wxSize fitted = GetSize();
  SetMinSize(wxSize(fitted.x, std::min(fitted.y, kMinOptionsHeight)));
  // The width stays at the fitted value; only the height is capped.
  SetSize(wxSize(fitted.x, std::min(fitted.y, kMaxOptionsHeight)));
  // Pages not shown yet are laid out too, so every control has the width its
  // translated text needs (the audit measures them unshown).
  // A page the toolkit has not placed yet has no size: it takes its best one.
  for (size_t i = 0; i < book_->GetPageCount(); ++i) {
    wxWindow* page = book_->GetPage(i);
    // Only a page narrower than its best size is resized, so one already placed keeps its size
    // before Layout.
    if (page->GetSize().x < page->GetBestSize().x) page->SetSize(page->GetBestSize());
    page->Layout();
  }

  // wx scrolls a page to the control that takes the focus, but it is not
  // told of a choice's focus, which GTK gives to a button inside it.
  g_signal_connect(GetHandle(), "set-focus", G_CALLBACK(&OptionsDialog::OnGtkFocus), this);

  // OnOk ends the dialog itself with EndModal; Cancel closes without calling ApplyOptionsForm.
  Bind(wxEVT_BUTTON, &OptionsDialog::OnOk, this, wxID_OK);
  // Opens on the Playback page.
  book_->SetSelection(0);
  // GTK gives a dialog's focus to its container when it maps; the first
  // control takes it once the dialog is shown.
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    // Skip lets the normal show handling continue.
    e.Skip();
    // An empty device list takes no focus: the box after it does.
    if (e.IsShown()) CallAfter([this] { FirstControl()->SetFocus(); });
  });
}

void OptionsDialog::OnGtkFocus(GtkWindow*, GtkWidget* focus, gpointer dialog) {
  // GTK reports a null widget when the focus is cleared; nothing to scroll then.
  if (!focus) return;
  for (const auto& [id, choice] : static_cast<OptionsDialog*>(dialog)->choices_) {
    GtkWidget* widget = GTK_WIDGET(choice->GetHandle());
    // A match is the list's own widget or any widget inside it, such as the button GTK focuses.
    if (focus != widget && !gtk_widget_is_ancestor(focus, widget)) continue;
    // The parent is the scrolled page, since every list is created with page_ as parent.
    auto* page = static_cast<wxScrolledWindow*>(choice->GetParent());
    int unitX = 0, unitY = 0, x = 0, y = 0;
    page->GetScrollPixelsPerUnit(&unitX, &unitY);
    page->GetViewStart(&x, &y);
    const wxRect shown = choice->GetRect();  // in the page's visible area
    const int height = page->GetClientSize().y;
    // A zero unit would divide by zero below.
    if (unitY <= 0) return;
    // Example with 10 px units: view start 5, list top at -25 px gives 5 + (-2) - 1 = 2, and the
    // list now starts 5 px inside the view.
    if (shown.GetTop() < 0) page->Scroll(-1, y + shown.GetTop() / unitY - 1);
    else if (shown.GetBottom() >= height) page->Scroll(-1, y + (shown.GetBottom() - height) / unitY + 1);
    // Stops at the first matching list, whether or not it scrolled.
    return;
  }
}

// Each page builder adds its controls, in tab order, to the page just opened,
// and binds the buttons that act at once. The values come later, from Fill.
void OptionsDialog::PlaybackPage() {
  // Label ids from 1000 name static texts that no row reads back.
  Label(1000, "&Output device:");
  // Empty here; Fill appends one entry per device.
  Choice(IDC_OUTPUT_DEVICE, {});
  Check(IDC_ALLOW_AMPLIFY, "&Allow volume above 100%");
  Check(IDC_REMEMBER_STATE, "&Remember playback state on exit");
  Label(1001, "Remember p&osition if longer than:");
  Choice(IDC_REMEMBER_POS, RememberPosItems());
  Check(IDC_BRING_TO_FRONT, "&Bring window to front when opening files");
  Check(IDC_LOAD_FOLDER, "&Load all files in folder when opening single file");
  Check(IDC_MINIMIZE_TO_TRAY, "&Minimize to system tray");
  Check(IDC_SHOW_TITLE, "Show &track name in window title");
  Check(IDC_AUTO_ADVANCE, "Auto-ad&vance to next playlist item");
  Check(IDC_PLAYLIST_FOLLOW, "&Follow playback in playlist dialog");
  Check(IDC_CHECK_UPDATES, "Check for &updates on startup");
  Check(IDC_MULTIPLE_INSTANCES, "Allow &multiple instances");
  Check(IDC_REGISTER_FILE_TYPES, "Register all supported &file types");
  Label(903, "Re&wind on pause (ms):");
  // Read at OK by the model, which keeps the old value when the text is out of range.
  NumberField(IDC_REWIND_ON_PAUSE);
  Label(1002, "Volu&me step:");
  Choice(IDC_VOLUME_STEP, VolumeStepItems());
  Label(1311, "Lan&guage:");
  Choice(IDC_LANGUAGE, LanguageItems());
}

void OptionsDialog::RecordingPage() {
  Note(1010, "Record audio output to file. Press R to toggle recording.");
  Label(1011, "&Output folder:");
  // Edit and Browse share this row; the Label that follows closes it.
  Row();
  Edit(IDC_RECORDING_FOLDER);
  Button(IDC_RECORDING_BROWSE, "&Browse...");
  Label(1012, "Filename &template:");
  Edit(IDC_RECORDING_TEMPLATE);
  Note(1013, "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)");
  Label(1014, "&Format:");
  Choice(IDC_RECORDING_FORMAT, RecordingFormatItems());
  Label(1015, "&Bitrate:");
  Choice(IDC_RECORDING_BITRATE, RecordingBitrateItems());
  Note(1016, "(Bitrate only applies to MP3 and OGG formats)");
  // Bound on the dialog by id, since the list's command event travels up to it; enabling follows
  // the format as it changes, as Fill does at opening.
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    choices_[IDC_RECORDING_BITRATE]->Enable(RecordingFormatHasBitrate(choices_[IDC_RECORDING_FORMAT]->GetSelection()));
  }, IDC_RECORDING_FORMAT);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFolder(IDC_RECORDING_FOLDER, "Select recording output folder"); },
       IDC_RECORDING_BROWSE);
}

void OptionsDialog::DownloadsPage() {
  Note(1020, "Configure podcast episode download settings.");
  Label(1021, "&Downloads folder:");
  Row();
  // Read-only, so only the Browse button changes the downloads folder.
  Edit(IDC_DOWNLOADS_FOLDER, wxTE_READONLY);
  Button(IDC_DOWNLOADS_BROWSE, "&Browse...");
  Check(IDC_ORGANIZE_BY_FEED, "&Organize downloads into folders by feed title");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFolder(IDC_DOWNLOADS_FOLDER, "Select downloads folder"); },
       IDC_DOWNLOADS_BROWSE);
}

void OptionsDialog::SpeechPage() {
  Note(1030, "Configure speech feedback for various events.");
  Check(IDC_SPEAK_TRACK_CHANGE, "&Announce track changes");
  Check(IDC_SPEAK_VOLUME, "Speak &volume when adjusted");
  Check(IDC_SPEAK_EFFECT, "Speak &effect value when adjusted");
}

void OptionsDialog::MovementPage() {
  Note(1040, "Seek amounts (use , and . to cycle):");
  const char* const seekTexts[12] = {"&1 second",   "&5 seconds",   "1&0 seconds", "&30 seconds",
                                     "1 &minute",   "5 m&inutes",   "10 min&utes", "3&0 minutes",
                                     "1 &hour",     "1 &track",     "5 t&racks",   "10 trac&ks"};
  // The box ids are not consecutive; kSeekBoxIds maps position i of the form to its box.
  for (int i = 0; i < 12; ++i) Check(kSeekBoxIds[i], seekTexts[i]);
  Check(IDC_CHAPTER_SEEK, "1 c&hapter (if available)");
}

void OptionsDialog::HotkeysPage() {
  Check(IDC_HOTKEYS_ENABLED, "&Enable global hotkeys");
  // Created directly rather than through a helper, so it is in no map; Fill and ShowHotkeys put
  // its lines in.
  hotkeys_ = new wxListBox(page_, IDC_HOTKEY_LIST, wxDefaultPosition, wxSize(360, 160));
  Add(hotkeys_, wxEXPAND);
  // The three buttons share this row, which stays open to the end of the page.
  Row();
  Button(IDC_HOTKEY_ADD, "&Add...");
  Button(IDC_HOTKEY_EDIT, "&Edit...");
  Button(IDC_HOTKEY_REMOVE, "&Remove");
  // These buttons change Settings' bindings at once, before OK or Cancel.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddHotkey(); }, IDC_HOTKEY_ADD);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditHotkey(); }, IDC_HOTKEY_EDIT);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveHotkey(); }, IDC_HOTKEY_REMOVE);
  // Each toggle calls SetGlobalHotkeysEnabled immediately with the box's new state.
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetGlobalHotkeysEnabled(checks_[IDC_HOTKEYS_ENABLED]->GetValue()); },
       IDC_HOTKEYS_ENABLED);
}

void OptionsDialog::EffectsPage() {
  Note(1050, "Stream effects ([ ] to cycle, Up/Down to adjust):");
  // Ids 550 to 553 are consecutive; Fill and ReadForm reach them as IDC_STREAM_VOLUME + i.
  Check(IDC_STREAM_VOLUME, "&Volume (0-400%)");
  Check(IDC_STREAM_VOLUME + 1, "&Pitch (-12 to +12 semitones)");
  Check(IDC_STREAM_VOLUME + 2, "&Tempo (-50% to +100%)");
  Check(IDC_STREAM_VOLUME + 3, "Playback &Rate (0.5x - 2x)");
  Label(1051, "Step:");
  Choice(IDC_RATE_STEP_MODE, RateStepItems());
  Note(1052, "DSP effects (enable to add their parameters to cycle list):");
  Label(1053, "Re&verb:");
  Choice(IDC_REVERB_ALGORITHM, ReverbItems());
  Check(561, "&Echo");
  Check(562, "E&Q (Bass/Mid/Treble)");
  Check(563, "&Compressor");
  Check(564, "&Stereo Width (0-200%)");
  Check(565, "Ce&nter Cancel (-100 to +100%)");
  // Shown before convolution, though the form orders convolution as group 6 and 3D as group 7;
  // kGroupBoxIds maps between the two.
  Check(IDC_EFFECT_3D, "&3D Audio (HRTF/Binaural)");
  Check(IDC_EFFECT_CONVOLUTION, "Co&nvolution Reverb");
  Label(1054, "IR File:");
  Row();
  // Read-only, 240 pixels wide; it shows the name ChooseImpulseResponse returns.
  Edit(IDC_IR_FILE, wxTE_READONLY, 240);
  Button(IDC_IR_BROWSE, "...");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseImpulseResponse(); }, IDC_IR_BROWSE);
}

void OptionsDialog::AdvancedPage() {
  Note(1060, "Audio buffer settings (changes apply on next file load):");
  Label(1061, "&Buffer size:");
  Choice(IDC_BUFFER_SIZE, BufferSizeItems());
  Label(1062, "&Update period:");
  Choice(IDC_UPDATE_PERIOD, UpdatePeriodItems());
  Note(1063, "Lower values reduce latency but may cause audio glitches.");
  Label(1064, "Tempo/pitch &algorithm (changes apply on next file load):");
  Choice(IDC_TEMPO_ALGORITHM, TempoAlgorithmItems());
  Note(1065, "EQ frequencies (Hz) - changes apply on next EQ enable:");
  Label(1066, "Bass (20-500):");
  NumberField(IDC_EQ_BASS);
  Label(1067, "Mid (200-5k):");
  NumberField(IDC_EQ_MID);
  Label(1068, "Treble (2k-20k):");
  NumberField(IDC_EQ_TREBLE);
  Check(IDC_LEGACY_VOLUME, "&Legacy volume (faster, but affects recordings)");
  Check(IDC_DISABLE_BATCH_DELAY, "Disable &batch delay (only catches one file at a time)");
  Button(IDC_RESET_SORT_ORDER, "Reset station/podcast &order to alphabetical");
  // Resets both orders at once, whether the dialog is later confirmed or cancelled.
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ResetSortOrdersCommand(); }, IDC_RESET_SORT_ORDER);
}

void OptionsDialog::YouTubePage() {
  Label(1071, "YouTube Data &API key (optional, enables search):");
  // Password style hides the key's characters on screen.
  Edit(IDC_API_KEY, wxTE_PASSWORD);
  Note(1072, "Get a key from the Google Cloud console: console.cloud.google.com");
  Note(1073, "Without API key, yt-dlp will be used for search (slower).");
}

void OptionsDialog::SoundTouchPage() {
  Note(1080, "SoundTouch settings (changes apply on next file load):");
  Check(IDC_ST_ANTI_ALIAS, "&Anti-alias filter");
  Label(1081, "AA filter &length:");
  Choice(IDC_ST_AA_LENGTH, AaFilterLengthItems());
  Check(IDC_ST_QUICK, "&Quick algorithm (lower quality, less CPU)");
  Check(IDC_ST_PREVENT_CLICK, "&Prevent click (reduces artifacts)");
  Label(1082, "&Interpolation:");
  Choice(IDC_ST_INTERPOLATION, InterpolationItems());
  Label(1083, "&Sequence (ms):");
  NumberField(IDC_ST_SEQUENCE);
  Label(1084, "See&k window:");
  NumberField(IDC_ST_SEEK_WINDOW);
  Label(1085, "&Overlap:");
  NumberField(IDC_ST_OVERLAP);
  Note(1086, "(0 = automatic for Sequence/Seek window)");
}

void OptionsDialog::SpeedyPage() {
  Note(1090, "Google Speedy algorithm settings:");
  Note(1091, "Speedy uses nonlinear speedup optimized for speech.");
  Note(1092, "It compresses vowels more than consonants for clarity.");
  Check(IDC_SPEEDY_NONLINEAR, "&Enable nonlinear speedup (recommended for speech)");
}

void OptionsDialog::SignalsmithPage() {
  Note(1100, "Signalsmith Stretch settings (changes apply on next file load):");
  Label(1101, "&Quality preset:");
  Choice(IDC_SS_PRESET, SignalsmithPresetItems());
  Label(1102, "&Tonality limit (Hz, 0 = auto):");
  NumberField(IDC_SS_TONALITY);
  Note(1103, "Higher tonality limits preserve more harmonics during pitch shift.");
  Note(1104, "Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music.");
}

void OptionsDialog::MidiPage() {
  Note(1110, "MIDI playback settings (BASSMIDI):");
  Label(1111, "&SoundFont (.sf2/.sf3):");
  Row();
  Edit(IDC_SOUNDFONT);
  Button(IDC_SOUNDFONT_BROWSE, "&Browse...");
  Label(1112, "Ma&x voices (polyphony):");
  NumberField(IDC_MAX_VOICES);
  Note(1113, "(1-1000, default 128)");
  Check(IDC_SINC_INTERP, "Use s&inc interpolation (higher quality, more CPU)");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseSoundFont(); }, IDC_SOUNDFONT_BROWSE);
}

void OptionsDialog::Fill(const OptionsForm& f) {
  wxChoice* devices = choices_[IDC_OUTPUT_DEVICE];
  // Device names are appended before the choice rows set selections, since a selection beyond the
  // item count is dropped to none.
  for (const OutputDevice& d : f.devices) devices->Append(DeviceDisplayName(d.name));
  for (const OptionsCheckRow& c : OptionsCheckRows()) checks_[c.id]->SetValue(f.*c.field);
  for (int i = 0; i < 12; ++i) checks_[kSeekBoxIds[i]]->SetValue(f.seekUnits[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 4; ++i) checks_[IDC_STREAM_VOLUME + i]->SetValue(f.streamParams[static_cast<std::size_t>(i)]);
  for (int g = 1; g < 8; ++g) checks_[kGroupBoxIds[g]]->SetValue(f.groups[static_cast<std::size_t>(g)]);
  checks_[IDC_HOTKEYS_ENABLED]->SetValue(f.hotkeysEnabled);
  for (const OptionsChoiceRow& c : OptionsChoiceRows()) {
    wxChoice* choice = choices_[c.id];
    const int index = f.*c.field;
    // Example: 5 on a four-item list, or -1, becomes wxNOT_FOUND and shows nothing; ReadForm then
    // reads -1.
    choice->SetSelection(index >= 0 && index < static_cast<int>(choice->GetCount()) ? index : wxNOT_FOUND);
  }
  // Same rule as the format list's handler, applied to the stored format.
  choices_[IDC_RECORDING_BITRATE]->Enable(RecordingFormatHasBitrate(f.recordingFormat));
  // ChangeValue sets the text without sending a text-change event.
  for (const OptionsTextRow& t : OptionsTextRows()) texts_[t.id]->ChangeValue(f.*t.field);
  for (const std::wstring& line : f.hotkeyLines) hotkeys_->Append(line);
}

OptionsForm OptionsDialog::ReadForm() const {
  // The device list and the one shown at opening come from the fill.
  OptionsForm f = opened_;
  for (const OptionsCheckRow& c : OptionsCheckRows()) f.*c.field = checks_.at(c.id)->GetValue();
  for (int i = 0; i < 12; ++i) f.seekUnits[static_cast<std::size_t>(i)] = checks_.at(kSeekBoxIds[i])->GetValue();
  for (int i = 0; i < 4; ++i) f.streamParams[static_cast<std::size_t>(i)] = checks_.at(IDC_STREAM_VOLUME + i)->GetValue();
  // Group 0 is skipped; it keeps the value from opened_.
  for (int g = 1; g < 8; ++g) f.groups[static_cast<std::size_t>(g)] = checks_.at(kGroupBoxIds[g])->GetValue();
  // GetSelection gives wxNOT_FOUND (-1) for no selection, the form's value for none.
  for (const OptionsChoiceRow& c : OptionsChoiceRows()) f.*c.field = choices_.at(c.id)->GetSelection();
  for (const OptionsTextRow& t : OptionsTextRows()) f.*t.field = texts_.at(t.id)->GetValue().ToStdWstring();
  return f;
}

void OptionsDialog::OnOk(wxCommandEvent&) {
  // Applies and saves before the dialog closes.
  ApplyOptionsForm(ReadForm());
  EndModal(wxID_OK);
}

void OptionsDialog::BrowseFolder(int editId, const char* title) {
  // Opens at the folder the field shows; the chosen path is only written into the field and
  // reaches Settings through its text row at OK.
  wxDirDialog dialog(this, wxString(Translate(title)), texts_[editId]->GetValue(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() == wxID_OK) texts_[editId]->ChangeValue(dialog.GetPath());
}

void OptionsDialog::BrowseSoundFont() {
  // FluidSynth reads SF2 and SF3 only.
  wxFileDialog dialog(this, wxString(Translate("Select SoundFont file")), wxEmptyString, wxEmptyString,
                      CaseFoldedFilter("SoundFont Files (*.sf2;*.sf3)|*.sf2;*.sf3|All Files (*.*)|*"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Only the field changes; the path is stored at OK.
  if (dialog.ShowModal() == wxID_OK) texts_[IDC_SOUNDFONT]->ChangeValue(dialog.GetPath());
}

void OptionsDialog::BrowseImpulseResponse() {
  wxFileDialog dialog(this, wxString(Translate("Select Impulse Response file")), wxEmptyString, wxEmptyString,
                      CaseFoldedFilter("IR Files (*.wav;*.flac;*.ogg;*.mp3)|*.wav;*.flac;*.ogg;*.mp3|WAV Files (*.wav)|*.wav|"
                                       "FLAC Files (*.flac)|*.flac|All Files (*.*)|*"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  // ChooseImpulseResponse stores and loads the file right away, so Cancel does not undo it; the
  // field shows the name it returns.
  texts_[IDC_IR_FILE]->ChangeValue(ChooseImpulseResponse(dialog.GetPath().ToStdWstring()));
}

// Rebuilds the list from Settings' bindings; an index of -1 or one past the end leaves nothing
// selected.
void OptionsDialog::ShowHotkeys(int select) {
  hotkeys_->Clear();
  for (const HotkeyBinding& b : Settings.Hotkeys.Bindings) hotkeys_->Append(HotkeyLineText(b));
  if (select >= 0 && select < static_cast<int>(hotkeys_->GetCount())) hotkeys_->SetSelection(select);
}

void OptionsDialog::AddHotkey() {
  HotkeyDlgParams params;
  if (!ShowHotkeyDialog(this, &params)) return;
  // The index AddHotkeyBinding returns is selected when it is in range.
  ShowHotkeys(AddHotkeyBinding(params));
}

void OptionsDialog::EditHotkey() {
  const int index = hotkeys_->GetSelection();
  // Does nothing with no selection (-1) or an index past the stored bindings.
  if (index < 0 || index >= static_cast<int>(Settings.Hotkeys.Bindings.size())) return;
  const HotkeyBinding& b = Settings.Hotkeys.Bindings[static_cast<std::size_t>(index)];
  // The dialog edits a copy of the binding's values; Settings changes only through
  // EditHotkeyBinding.
  HotkeyDlgParams params{b.modifiers, b.key, b.action, true};
  if (!ShowHotkeyDialog(this, &params)) return;
  EditHotkeyBinding(index, params);
  ShowHotkeys(index);
}

void OptionsDialog::RemoveHotkey() {
  const int index = hotkeys_->GetSelection();
  if (index < 0 || index >= static_cast<int>(Settings.Hotkeys.Bindings.size())) return;
  // Selects the index RemoveHotkeyBinding returns, if it is in range.
  ShowHotkeys(RemoveHotkeyBinding(index));
}

void RunOptionsDialog() {
  // Built on the stack under the owner window and destroyed when ShowModal returns.
  OptionsDialog dialog(GetOwnerWindow());
  dialog.ShowModal();
}

}  // namespace

// Builds and fills a dialog without showing it; the caller decides how to show and destroy it.
wxDialog* CreateOptionsDialog(wxWindow* owner) { return new OptionsDialog(owner); }

wxNotebook* OptionsNotebook(wxDialog* dialog) {
  // Null for any dialog other than an OptionsDialog.
  auto* options = dynamic_cast<OptionsDialog*>(dialog);
  return options ? options->book() : nullptr;
}

// ShowOptions opens this window through the registered runner.
void InstallOptionsDialog() { SetOptionsDialogRunner(&RunOptionsDialog); }
