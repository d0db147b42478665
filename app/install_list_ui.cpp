#include "app/install_list_ui.h"

#include <wx/app.h>
#include <wx/frame.h>

#include "library/bookmarks_ui.h"
#include "library/playlist_manager_ui.h"
#include "library/scheduler_dialogs_ui.h"
#include "library/song_history_ui.h"
#include "online/podcasts_dialog.h"
#include "online/podcasts_dialog_ui.h"
#include "online/radio_dialog_ui.h"
#include "online/station_dialog_ui.h"
#include "platform/desktop/global_keys_ui.h"
#include "player/device_menu_ui.h"
#include "settings/jump_to_time_ui.h"
#include "settings/layout_audit_ui.h"
#include "settings/mpris_player.h"
#include "settings/open_commands_ui.h"
#include "settings/options_ui.h"
#include "settings/preset_menu_ui.h"
#include "settings/text_viewer.h"
#include "settings/text_viewer_ui.h"
#include "settings/tray_ui.h"
#include "update/update_progress_ui.h"
#include "video/video_engine_ui.h"
#include "video/video_open.h"
#include "youtube/youtube_dialog_ui.h"

void InstallFeatures(wxFrame* frame) {
  InstallTray(frame);
  InstallGlobalKeys();
  // Desktop media widgets, and desktops that keep the media keys for
  // themselves, reach the player this way, once the window is on its way to
  // the screen.
  wxTheApp->CallAfter([] { StartMpris(); });
  // The windows other features open from the hub, now that their owner exists.
  InstallTextViewer();
  InstallPlaylistManager();
  InstallBookmarksDialog();
  InstallSongHistoryDialog();
  InstallJumpToTimeDialog();
  InstallRadioDialog();
  InstallStationDialog();
  InstallYouTubeDialog();
  InstallPodcastsDialog();
  SetPodcastTextViewer(&ShowTextDialog);  // settings/ is beside online/, not below it
  InstallSchedulerDialogs();
  InstallOpenDialogs();
  InstallOptionsDialog();
  InstallLayoutAudit();
  InstallPresetWindows();
  InstallDeviceMenuPopup();
  InstallUpdateWindows();
  InstallVideoEngine();
  InstallVideoEngineOps();
}
