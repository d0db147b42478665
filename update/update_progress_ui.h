// The update's progress dialog ("Downloading Update"): a gauge, the status
// text and Cancel. The download in update_download.h drives it.
#pragma once

constexpr int IDD_UPDATE_PROGRESS = 995;
constexpr int IDC_UPDATE_PROGRESS_BAR = 996;
constexpr int IDC_UPDATE_PROGRESS_TEXT = 997;

// Installs the dialog as the download's view; once the main window exists.
void InstallUpdateWindows();
