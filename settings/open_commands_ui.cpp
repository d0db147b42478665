// The dialogs of the open commands: files, folder and URL.
#include "settings/open_commands_ui.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "settings/open_commands.h"
#include "settings/text_prompt_ui.h"

namespace {

// The open dialog's patterns; their names are shown in the active language.
const char kAllSupported[] =
    "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.wmv;*.aac;*.opus;*.aiff;"
    "*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;*.mtm;*.umx;*.mkv;*.avi;"
    "*.mov;*.webm;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;*.divx;*.rmvb;*.m3u;*.m3u8;*.pls";
// The All Supported list is the union of this list, the video list and the playlist patterns, so
// an extension added to either list also needs adding there to appear under the first filter.
const char kAudioFiles[] =
    "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.aac;*.opus;*.aiff;*.aif;"
    "*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;*.mtm;*.umx";
const char kVideoFiles[] =
    "*.mp4;*.mkv;*.avi;*.mov;*.webm;*.wmv;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;*.divx;*.rmvb";

// Builds the wx filter string as name and patterns pairs joined by "|". Only the names are
// translated; the patterns stay as written. Index 0 is All Supported, which ChooseFiles selects.
wxString OpenFilter() {
  const auto pair = [](const char* name, const char* patterns) {
    return wxString(Translate(name)) + "|" + wxString::FromUTF8(patterns);
  };
  return pair("All Supported", kAllSupported) + "|" + pair("Audio Files", kAudioFiles) + "|" +
         pair("Video Files", kVideoFiles) + "|" + pair("Playlists", "*.m3u;*.m3u8;*.pls") + "|" +
         pair("All Files (*.*)", "*");
}

bool ChooseFiles(std::vector<std::wstring>* chosen) {
  // The multiple flag lets one dialog return several paths, which PlaylistFromChosenFiles treats
  // differently from a single one.
  wxFileDialog dialog(GetOwnerWindow(), wxString(Translate("Open")), wxEmptyString, wxEmptyString, CaseFoldedFilter(OpenFilter()),
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  dialog.SetFilterIndex(0);
  if (dialog.ShowModal() != wxID_OK) return false;
  wxArrayString paths;
  dialog.GetPaths(paths);
  // Paths are appended rather than assigned, so the caller must pass an empty vector.
  for (const auto& p : paths) chosen->push_back(p.ToStdWstring());
  return true;
}

bool ChooseFolder(std::wstring* folder) {
  wxDirDialog dialog(GetOwnerWindow(), wxString(Translate("Select folder to add to playlist")), wxEmptyString,
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  // On cancel, folder is left as it was.
  if (dialog.ShowModal() != wxID_OK) return false;
  *folder = dialog.GetPath().ToStdWstring();
  return true;
}

bool AskUrl(std::wstring* url) {
  TextPromptDialog dialog(GetOwnerWindow(), IDD_OPEN_URL, "Open URL", "Enter stream &URL (http/https):",
                          IDC_OPEN_URL_EDIT, 360, 2047);
  // The clipboard is only read, and it is closed again whether or not it held text. Text that is
  // not an http or https URL leaves the field empty.
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) {
      const std::wstring text = UrlFromClipboardText(data.GetText().ToStdWstring());
      if (!text.empty()) {
        dialog.Edit()->ChangeValue(text);
        // Selecting the prefilled URL lets typing replace it in one go.
        dialog.Edit()->SelectAll();
      }
    }
    wxTheClipboard->Close();
  }
  if (dialog.ShowModal() != wxID_OK) return false;
  *url = dialog.Text();
  return true;
}

}  // namespace

// Wires the three dialogs into the seam in open_commands.cpp; until this runs, the open commands
// return without doing anything.
void InstallOpenDialogs() { SetOpenDialogs({&ChooseFiles, &ChooseFolder, &AskUrl}); }
