/*
 * Describes the main menu bar and the video context menu as constant tables of entries built by
 * small constexpr helpers. Top turns each top-level menu's named array into a label, pointer and
 * length, and kMainMenu lists those menus in bar order. Submenus are written inline, bracketed by
 * SubmenuBegin and SubmenuEnd entries. Separators carry no label and command 0.
 */
#include "resources/menu.h"

#include "core/command_ids.h"

namespace {

// Item, Check and Sep only fill the kind, label and command fields, so each table reads as one
// line per entry.
constexpr MenuEntry Item(const char* label, int command) { return {MenuEntryKind::Item, label, command}; }
// Shuffle is the one entry built as a check item; transport code sets its mark through
// checkMenuItem with IDM_PLAYBACK_SHUFFLE.
constexpr MenuEntry Check(const char* label, int command) { return {MenuEntryKind::CheckItem, label, command}; }
constexpr MenuEntry Sep() { return {MenuEntryKind::Separator, nullptr, 0}; }

// The key text after each tab is written into the label by hand, apart from kAcceleratorTable, so
// a changed key needs its label edited here too. Recent Files holds a single placeholder with
// command 0 between its begin and end markers.
const MenuEntry kFile[] = {
    Item("&Open...\tCtrl+O", IDM_FILE_OPEN),
    Item("Add &Folder...\tCtrl+Shift+O", IDM_FILE_ADD_FOLDER),
    Item("&Playlist...\tCtrl+P", IDM_FILE_PLAYLIST),
    Item("Open &URL...\tCtrl+U", IDM_FILE_OPEN_URL),
    Item("Paste from clip&board\tCtrl+V", IDM_FILE_PASTE),
    Item("&YouTube...\tCtrl+Y", IDM_FILE_YOUTUBE),
    Item("&Radio...\tCtrl+R", IDM_FILE_RADIO),
    Item("&Add Stream to Favorites...\tCtrl+D", IDM_FILE_ADD_STREAM_TO_FAVORITES),
    Item("&Podcasts...\tCtrl+Shift+P", IDM_FILE_PODCASTS),
    Item("&Schedule...\tCtrl+S", IDM_FILE_SCHEDULE),
    Item("Song &History...\tCtrl+Shift+H", IDM_FILE_SONG_HISTORY),
    Sep(),
    {MenuEntryKind::SubmenuBegin, "Recent &Files", 0},
    Item("(Empty)", 0),
    {MenuEntryKind::SubmenuEnd, nullptr, 0},
    Sep(),
    Item("&Hide to Tray\tCtrl+H", IDM_FILE_HIDE_TO_TRAY),
    Sep(),
    Item("O&ptions...\tCtrl+,", IDM_FILE_OPTIONS),
    Sep(),
    Item("E&xit\tAlt+F4", IDM_FILE_EXIT),
};

const MenuEntry kPlayback[] = {
    Item("&Play\tX", IDM_PLAYBACK_PLAY),
    Item("Pa&use\tC", IDM_PLAYBACK_PAUSE),
    Item("Play/Pause\tSpace", IDM_PLAYBACK_PLAY_PAUSE),
    Item("&Stop\tV", IDM_PLAYBACK_STOP),
    Sep(),
    Item("P&revious\tZ", IDM_PLAYBACK_PREVIOUS),
    Item("&Next\tB", IDM_PLAYBACK_NEXT),
    Sep(),
    Check("S&huffle\tH", IDM_PLAYBACK_SHUFFLE),
    Item("R&epeat\tE", IDM_PLAYBACK_REPEAT),
    Sep(),
    Item("Seek &Backward\tLeft", IDM_PLAYBACK_SEEK_BACKWARD),
    Item("Seek &Forward\tRight", IDM_PLAYBACK_SEEK_FORWARD),
    Item("&Beginning\tHome", IDM_PLAYBACK_BEGINNING),
    Item("&Jump to Time...\tJ", IDM_PLAYBACK_JUMP_TO_TIME),
    Sep(),
    Item("Volume &Up\tUp", IDM_PLAYBACK_VOLUME_UP),
    Item("Volume &Down\tDown", IDM_PLAYBACK_VOLUME_DOWN),
    Sep(),
    Item("Speak &Elapsed\tCtrl+Shift+E", IDM_PLAYBACK_SPEAK_ELAPSED),
    Item("Speak &Remaining\tCtrl+Shift+R", IDM_PLAYBACK_SPEAK_REMAINING),
    Item("Speak &Total\tCtrl+Shift+T", IDM_PLAYBACK_SPEAK_TOTAL),
};

const MenuEntry kVideo[] = {
    Item("&Fullscreen\tF11", IDM_VIDEO_FULLSCREEN),
    Sep(),
    Item("Cycle &Subtitles", IDM_VIDEO_CYCLE_SUBTITLES),
    Item("&Load Subtitle File...", IDM_VIDEO_LOAD_SUBTITLE),
    Item("Subtitles &Off", IDM_VIDEO_SUBTITLES_OFF),
    Sep(),
    Item("Cycle &Audio Track", IDM_VIDEO_CYCLE_AUDIO),
    Sep(),
    Item("Cycle Aspect &Ratio", IDM_VIDEO_CYCLE_ASPECT),
    Sep(),
    Item("Take Scr&eenshot", IDM_VIDEO_SCREENSHOT),
};

const MenuEntry kHelp[] = {
    Item("&Manual\tF1", IDM_HELP_MANUAL),
    Item("&Readme", IDM_HELP_README),
    Item("Check for &Updates...", IDM_HELP_CHECK_UPDATES),
    Sep(),
    Item("&Loaded Plugins...", IDM_HELP_LOADED_PLUGINS),
    Sep(),
    Item("&Test YouTube playback", IDM_HELP_TEST_YOUTUBE),
    Item("C&lear YouTube cache...", IDM_HELP_CLEAR_YOUTUBE_CACHE),
    Sep(),
    Item("Audit dialog &layout...", IDM_HELP_AUDIT_LAYOUT),
};

// N is deduced from the array reference, so a menu's length always matches its array and a plain
// pointer cannot be passed in.
template <std::size_t N>
constexpr MenuTop Top(const char* label, const MenuEntry (&entries)[N]) {
  return {label, entries, N};
}

}  // namespace

const MenuTop kMainMenu[] = {
    Top("&File", kFile),
    Top("&Playback", kPlayback),
    Top("&Video", kVideo),
    Top("&Help", kHelp),
};
const std::size_t kMainMenuCount = sizeof(kMainMenu) / sizeof(kMainMenu[0]);

// A flat list for the video surface with no mnemonics. It has the Video menu's commands apart from
// Subtitles Off, and edits to one table do not reach the other.
const MenuEntry kVideoPopupMenu[] = {
    Item("Fullscreen\tF11", IDM_VIDEO_FULLSCREEN),
    Sep(),
    Item("Cycle Subtitles", IDM_VIDEO_CYCLE_SUBTITLES),
    Item("Load Subtitle File...", IDM_VIDEO_LOAD_SUBTITLE),
    Item("Cycle Audio Track", IDM_VIDEO_CYCLE_AUDIO),
    Item("Cycle Aspect Ratio", IDM_VIDEO_CYCLE_ASPECT),
    Sep(),
    Item("Take Screenshot", IDM_VIDEO_SCREENSHOT),
};
// The same size-of-array count as kMainMenuCount, kept next to its table so it follows added or
// removed entries.
const std::size_t kVideoPopupMenuCount = sizeof(kVideoPopupMenu) / sizeof(kVideoPopupMenu[0]);
