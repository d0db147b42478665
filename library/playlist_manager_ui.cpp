// The Playlist Manager window: the rows of the playlist on the shared
// keyboard list, its keys handed to the logic, its row updates applied in
// place (rebuilding 10 000 rows costs about half a second on GTK).
#include "library/playlist_manager_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "library/playlist_files.h"
#include "library/playlist_manager.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/screen_reader_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

// Display texts and patterns of the save dialog; English in every language.
const char kSaveFilter[] = "M3U Playlist (*.m3u)|*.m3u|M3U8 Playlist (*.m3u8)|*.m3u8|All Files (*.*)|*";

class PlaylistManagerDialog;
// The open dialog, for the follow hook (a plain function).
PlaylistManagerDialog* g_dialog = nullptr;

class PlaylistManagerDialog : public wxDialog {
 public:
  explicit PlaylistManagerDialog(wxWindow* owner)
      : wxDialog(owner, IDD_PLAYLIST_MANAGER, "Playlist Manager", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list_ = new KeyboardList(this, IDC_PLAYLIST_LIST, {{wxString(), 560}},
                             [](unsigned row, unsigned) {
                               return row < Playlist.size() ? wxString(PlaylistRowText(static_cast<int>(row), Playlist[row]))
                                                            : wxString();
                             },
                             KeyboardList::Selection::Multiple);
    list_->SetMinSize(wxSize(580, 360));
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* save = new wxButton(this, IDC_PLAYLIST_SAVE, "&Save...");
    bottom->Add(save, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 8);
    auto* hint = new wxStaticText(this, wxID_ANY,
                                  "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close");
    DescribeByNote(hint, {list_});
    bottom->Add(hint, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(350, 200));
    TranslateDialog(this);
    list_->SetAccessibleName(Translate("Playlist Manager"));
    // No default button: Enter that the rows do not take does nothing.
    SetDefaultItem(nullptr);

    save->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { WriteM3u(); });
    list_->SetKeyHandler([this](const wxKeyEvent& key) { return OnKey(key); });
    list_->SetActivateHandler([this](int) { Act(PlaylistKey::Enter); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
    // Escape closes from the list and from Save alike: the dialog has no
    // Cancel button for wx to press, so nothing else would close it.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
      if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers()) {
        EndModal(wxID_CANCEL);
        return;
      }
      key.Skip();
    });

    Apply(OpenPlaylistView(view_));
    list_->SetFocus();
    g_dialog = this;
    SetPlaylistDialogFollow(&QueueFollow);
    SubscribePlaybackEvents(&OnPlaybackEvent);
  }
  ~PlaylistManagerDialog() override {
    UnsubscribePlaybackEvents(&OnPlaybackEvent);
    SetPlaylistDialogFollow(nullptr);
    g_dialog = nullptr;
  }

  KeyboardList* list() const { return list_; }

 private:
  static void OnPlaybackEvent(PlaybackEvent event) {
    if (event == PlaybackEvent::PlaylistChanged) NotifyPlaylistDialog();
  }
  // Posted, so the follow comes after the change that caused it; dropped
  // with the dialog when it closes first.
  static void QueueFollow() {
    if (g_dialog) g_dialog->CallAfter([] {
        if (g_dialog) g_dialog->Apply(PlaylistFollow(g_dialog->view_));
      });
  }

  bool OnKey(const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    const bool ctrl = key.ControlDown() && !key.AltDown();
    const bool alt = key.AltDown() && !key.ControlDown();
    if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && !key.HasAnyModifiers()) return Act(PlaylistKey::Enter);
    if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && !key.HasAnyModifiers()) return Act(PlaylistKey::Delete);
    if (ctrl && code == 'V') return Act(PlaylistKey::Paste);
    if (alt && (code == WXK_UP || code == WXK_NUMPAD_UP)) return Act(PlaylistKey::MoveUp);
    if (alt && (code == WXK_DOWN || code == WXK_NUMPAD_DOWN)) return Act(PlaylistKey::MoveDown);
    return false;
  }

  bool Act(PlaylistKey key) {
    view_.selected = list_->GetSelectedRows();
    view_.caret = list_->GetFocusedRow();
    const PlaylistRowUpdate update = PlaylistManagerKey(key, view_);
    Apply(update);
    if (update.close) EndModal(wxID_OK);
    return update.taken;
  }

  void Apply(const PlaylistRowUpdate& update) {
    if (update.reset) list_->ResetRows(static_cast<int>(Playlist.size()));
    for (int row : update.removed) list_->RowsRemoved(row);
    if (update.insertedCount > 0) list_->RowsInserted(update.insertedAt, update.insertedCount);
    if (update.changedCount > 0) list_->RowsChanged(update.changedFirst, update.changedCount);
    if (update.select && !update.selection.empty()) list_->SelectRows(update.selection);
  }

  KeyboardList* list_ = nullptr;
  PlaylistView view_;
};

void ShowDialog() {
  PlaylistManagerDialog dialog(GetOwnerWindow());
  dialog.ShowModal();
}

bool ChooseSavePath(std::wstring* path) {
  wxFileDialog dialog(GetOwnerWindow(), wxString(Translate("Save Playlist")), wxEmptyString, "playlist.m3u",
                      CaseFoldedFilter(kSaveFilter), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return false;
  *path = WithPlaylistExtension(dialog.GetPath().ToStdWstring(), dialog.GetFilterIndex() == 1);
  return true;
}

}  // namespace

void InstallPlaylistManager() {
  SetPlaylistDialogWindow(&ShowDialog);
  SetSavePlaylistDialog(&ChooseSavePath);
}
