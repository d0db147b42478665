/*
 * Holds the static array that maps command ids to a name and a handler, built with two constexpr
 * helpers, and a linear lookup over it. Each row covers an inclusive id range. Most rows cover one
 * id, and a few cover a block, such as 100 preset slots or the device and recent-file ranges.
 * FindCommand scans the rows in declaration order and returns the first row whose range holds the
 * id, so the order of rows decides which one wins if two ranges overlap. Several lambdas adapt
 * functions that take no arguments to the CommandHandler signature, ignoring offset and lParam.
 */
#include "app/command_table.h"

#include "app/shell_commands.h"
#include "audio/effect_params.h"
#include "core/command_ids.h"
#include "library/bookmark_commands.h"
#include "online/podcasts_dialog.h"
#include "online/radio_dialog.h"
#include "online/radio_favorites.h"
#include "library/bookmarks.h"
#include "library/playlist_manager.h"
#include "library/song_history.h"
#include "library/scheduler.h"
#include "player/audio_engine.h"
#include "player/info_commands.h"
#include "player/recording.h"
#include "player/transport.h"
#include "settings/jump_to_time.h"
#include "settings/layout_audit.h"
#include "settings/open_commands.h"
#include "settings/options.h"
#include "settings/playback_state.h"
#include "settings/preset_menu.h"
#include "settings/text_viewer.h"
#include "settings/tray.h"
#include "update/update_check.h"
#include "video/video_open.h"
#include "youtube/youtube_dialog.h"
#include "youtube/youtube_playback.h"
#include "youtube/ytdlp_self_test.h"

namespace {
// Builds a row whose first and last are the same id. FindCommand then matches exactly that id, and
// the handler's offset is always 0. The handler defaults to nullptr so a row can be listed without
// one, but every row in this table passes a handler.
constexpr CommandEntry One(int id, const char* name, CommandHandler handler = nullptr) {
  return {id, id, name, handler};
}
// The bounds are inclusive. For example, Range(IDM_PRESET_LOAD_FIRST, IDM_PRESET_LOAD_FIRST + 99,
// ...) covers 100 ids, and IDM_PRESET_LOAD_FIRST + 7 reaches PresetLoadCommand with offset 7. The
// block records only the first id's name. If last is below first, no id satisfies the check in
// FindCommand and the row never matches.
constexpr CommandEntry Range(int first, int last, const char* name, CommandHandler handler = nullptr) {
  return {first, last, name, handler};
}
}  // namespace

// Lambdas without captures convert to the plain function pointer CommandHandler. That is why
// functions taking no arguments are wrapped as [](int, LPARAM) { ... } rather than given by
// address. Some handlers serve two rows: ExitCommand handles both IDM_FILE_EXIT and IDM_TRAY_EXIT,
// and InfoTitleCommand handles both IDM_PLAYBACK_SPEAK_NOW_PLAYING and IDM_INFO_TITLE. A new row
// can go anywhere in the list unless its ids overlap another row's range, where position decides
// the winner.
const CommandEntry kCommandTable[] = {
    One(IDM_FILE_OPEN, "IDM_FILE_OPEN", [](int, LPARAM) { OpenFilesCommand(); }),
    One(IDM_FILE_EXIT, "IDM_FILE_EXIT", &ExitCommand),
    One(IDM_FILE_OPTIONS, "IDM_FILE_OPTIONS", &ShowOptionsCommand),
    One(IDM_FILE_OPEN_URL, "IDM_FILE_OPEN_URL", [](int, LPARAM) { OpenUrlCommand(); }),
    One(IDM_FILE_YOUTUBE, "IDM_FILE_YOUTUBE", &ShowYouTubeDialog),
    One(IDM_FILE_HIDE_TO_TRAY, "IDM_FILE_HIDE_TO_TRAY", [](int, LPARAM) { HideToTray(); }),
    One(IDM_FILE_RADIO, "IDM_FILE_RADIO", &ShowRadioDialog),
    One(IDM_FILE_SCHEDULE, "IDM_FILE_SCHEDULE", [](int, LPARAM) { ShowSchedulerDialog(); }),
    One(IDM_HELP_LOADED_PLUGINS, "IDM_HELP_LOADED_PLUGINS", &LoadedPluginsCommand),
    One(IDM_FILE_ADD_FOLDER, "IDM_FILE_ADD_FOLDER", [](int, LPARAM) { AddFolderCommand(); }),
    One(IDM_FILE_PLAYLIST, "IDM_FILE_PLAYLIST", &PlaylistManagerCommand),
    One(IDM_HELP_CHECK_UPDATES, "IDM_HELP_CHECK_UPDATES", &CheckForUpdatesCommand),
    One(IDM_FILE_ADD_STREAM_TO_FAVORITES, "IDM_FILE_ADD_STREAM_TO_FAVORITES", &AddPlayingStreamToFavorites),
    One(IDM_HELP_README, "IDM_HELP_README", &OpenReadmeCommand),
    One(IDM_HELP_TEST_YOUTUBE, "IDM_HELP_TEST_YOUTUBE", [](int, LPARAM) { TestYtdlp(); }),
    One(IDM_HELP_CLEAR_YOUTUBE_CACHE, "IDM_HELP_CLEAR_YOUTUBE_CACHE", &ClearYouTubeCacheCommand),
    One(IDM_HELP_AUDIT_LAYOUT, "IDM_HELP_AUDIT_LAYOUT", &AuditLayoutCommand),
    One(IDM_HELP_MANUAL, "IDM_HELP_MANUAL", &OpenManualCommand),
    One(IDM_FILE_PASTE, "IDM_FILE_PASTE", &PasteCommand),

    One(IDM_PLAYBACK_PLAY_PAUSE, "IDM_PLAYBACK_PLAY_PAUSE", &PlayPauseCommand),
    One(IDM_PLAYBACK_STOP, "IDM_PLAYBACK_STOP", &StopCommand),
    One(IDM_PLAYBACK_PREVIOUS, "IDM_PLAYBACK_PREVIOUS", &PreviousCommand),
    One(IDM_PLAYBACK_NEXT, "IDM_PLAYBACK_NEXT", &NextCommand),
    One(IDM_PLAYBACK_SEEK_BACKWARD, "IDM_PLAYBACK_SEEK_BACKWARD", &SeekBackwardCommand),
    One(IDM_PLAYBACK_SEEK_FORWARD, "IDM_PLAYBACK_SEEK_FORWARD", &SeekForwardCommand),
    One(IDM_PLAYBACK_VOLUME_UP, "IDM_PLAYBACK_VOLUME_UP", &VolumeUpCommand),
    One(IDM_PLAYBACK_VOLUME_DOWN, "IDM_PLAYBACK_VOLUME_DOWN", &VolumeDownCommand),
    One(IDM_PLAYBACK_SPEAK_ELAPSED, "IDM_PLAYBACK_SPEAK_ELAPSED", &SpeakElapsedCommand),
    One(IDM_PLAYBACK_SPEAK_REMAINING, "IDM_PLAYBACK_SPEAK_REMAINING", &SpeakRemainingCommand),
    One(IDM_PLAYBACK_SPEAK_TOTAL, "IDM_PLAYBACK_SPEAK_TOTAL", &SpeakTotalCommand),
    One(IDM_PLAYBACK_PLAY, "IDM_PLAYBACK_PLAY", &PlayCommand),
    One(IDM_PLAYBACK_PAUSE, "IDM_PLAYBACK_PAUSE", &PauseCommand),
    One(IDM_PLAYBACK_SPEAK_NOW_PLAYING, "IDM_PLAYBACK_SPEAK_NOW_PLAYING", &InfoTitleCommand),
    One(IDM_PLAYBACK_SHUFFLE, "IDM_PLAYBACK_SHUFFLE", &ShuffleCommand),
    One(IDM_PLAYBACK_BEGINNING, "IDM_PLAYBACK_BEGINNING", &BeginningCommand),
    One(IDM_PLAYBACK_JUMP_TO_TIME, "IDM_PLAYBACK_JUMP_TO_TIME", &JumpToTimeCommand),
    One(IDM_PLAYBACK_MUTE, "IDM_PLAYBACK_MUTE", &MuteCommand),
    One(IDM_PLAYBACK_REPEAT, "IDM_PLAYBACK_REPEAT", &RepeatCommand),
    One(IDM_PLAYBACK_PREV_SEEK_UNIT, "IDM_PLAYBACK_PREV_SEEK_UNIT", &PrevSeekUnitCommand),
    One(IDM_PLAYBACK_NEXT_SEEK_UNIT, "IDM_PLAYBACK_NEXT_SEEK_UNIT", &NextSeekUnitCommand),
    One(IDM_PLAYBACK_DEVICE_MENU, "IDM_PLAYBACK_DEVICE_MENU", &DeviceMenuCommand),
    One(IDM_PLAYBACK_SPEAK_SEEK_UNIT, "IDM_PLAYBACK_SPEAK_SEEK_UNIT", &SpeakSeekUnitCommand),

    One(IDM_EFFECT_PREVIOUS, "IDM_EFFECT_PREVIOUS", &EffectPreviousCommand),
    One(IDM_EFFECT_NEXT, "IDM_EFFECT_NEXT", &EffectNextCommand),
    One(IDM_EFFECT_INCREASE, "IDM_EFFECT_INCREASE", &EffectIncreaseCommand),
    One(IDM_EFFECT_DECREASE, "IDM_EFFECT_DECREASE", &EffectDecreaseCommand),
    One(IDM_EFFECT_RESET, "IDM_EFFECT_RESET", &EffectResetCommand),
    One(IDM_EFFECT_TO_MIN, "IDM_EFFECT_TO_MIN", &EffectToMinCommand),
    One(IDM_EFFECT_TO_MAX, "IDM_EFFECT_TO_MAX", &EffectToMaxCommand),
    One(IDM_EFFECT_PRESETS, "IDM_EFFECT_PRESETS", &PresetsMenuCommand),
    One(IDM_EFFECT_TOGGLE_VOLUME, "IDM_EFFECT_TOGGLE_VOLUME", &EffectToggleVolumeCommand),
    One(IDM_EFFECT_TOGGLE_PITCH, "IDM_EFFECT_TOGGLE_PITCH", &EffectTogglePitchCommand),
    One(IDM_EFFECT_TOGGLE_TEMPO, "IDM_EFFECT_TOGGLE_TEMPO", &EffectToggleTempoCommand),
    One(IDM_EFFECT_TOGGLE_RATE, "IDM_EFFECT_TOGGLE_RATE", &EffectToggleRateCommand),
    One(IDM_EFFECT_TOGGLE_REVERB, "IDM_EFFECT_TOGGLE_REVERB", &EffectToggleReverbCommand),
    One(IDM_EFFECT_TOGGLE_ECHO, "IDM_EFFECT_TOGGLE_ECHO", &EffectToggleEchoCommand),
    One(IDM_EFFECT_TOGGLE_EQ, "IDM_EFFECT_TOGGLE_EQ", &EffectToggleEQCommand),
    One(IDM_EFFECT_TOGGLE_COMPRESSOR, "IDM_EFFECT_TOGGLE_COMPRESSOR", &EffectToggleCompressorCommand),
    One(IDM_EFFECT_TOGGLE_STEREO_WIDTH, "IDM_EFFECT_TOGGLE_STEREO_WIDTH", &EffectToggleStereoWidthCommand),
    One(IDM_EFFECT_TOGGLE_CENTER_CANCEL, "IDM_EFFECT_TOGGLE_CENTER_CANCEL", &EffectToggleCenterCancelCommand),
    One(IDM_EFFECT_TOGGLE_3D_AUDIO, "IDM_EFFECT_TOGGLE_3D_AUDIO", &EffectToggle3DAudioCommand),
    One(IDM_EFFECT_TOGGLE_CONVOLUTION, "IDM_EFFECT_TOGGLE_CONVOLUTION", &EffectToggleConvolutionCommand),
    Range(IDM_PRESET_LOAD_FIRST, IDM_PRESET_LOAD_FIRST + 99, "IDM_PRESET_LOAD_FIRST", &PresetLoadCommand),
    Range(IDM_PRESET_DELETE_FIRST, IDM_PRESET_DELETE_FIRST + 99, "IDM_PRESET_DELETE_FIRST", &PresetDeleteCommand),
    One(IDM_PRESET_SAVE_NEW, "IDM_PRESET_SAVE_NEW", &SavePresetCommand),

    One(IDM_INFO_LOCATION, "IDM_INFO_LOCATION", &InfoLocationCommand),
    One(IDM_INFO_TITLE, "IDM_INFO_TITLE", &InfoTitleCommand),
    One(IDM_INFO_ARTIST, "IDM_INFO_ARTIST", &InfoArtistCommand),
    One(IDM_INFO_ALBUM, "IDM_INFO_ALBUM", &InfoAlbumCommand),
    One(IDM_INFO_YEAR, "IDM_INFO_YEAR", &InfoYearCommand),
    One(IDM_INFO_TRACK, "IDM_INFO_TRACK", &InfoTrackCommand),
    One(IDM_INFO_GENRE, "IDM_INFO_GENRE", &InfoGenreCommand),
    One(IDM_INFO_COMMENT, "IDM_INFO_COMMENT", &InfoCommentCommand),
    One(IDM_INFO_FORMAT, "IDM_INFO_FORMAT", &InfoFormatCommand),
    One(IDM_INFO_DURATION, "IDM_INFO_DURATION", &InfoDurationCommand),
    One(IDM_TAG_TITLE, "IDM_TAG_TITLE", &TagTitleCommand),
    One(IDM_TAG_ARTIST, "IDM_TAG_ARTIST", &TagArtistCommand),
    One(IDM_TAG_ALBUM, "IDM_TAG_ALBUM", &TagAlbumCommand),
    One(IDM_TAG_YEAR, "IDM_TAG_YEAR", &TagYearCommand),
    One(IDM_TAG_TRACK, "IDM_TAG_TRACK", &TagTrackCommand),
    One(IDM_TAG_GENRE, "IDM_TAG_GENRE", &TagGenreCommand),
    One(IDM_TAG_COMMENT, "IDM_TAG_COMMENT", &TagCommentCommand),
    One(IDM_TAG_BITRATE, "IDM_TAG_BITRATE", &TagBitrateCommand),
    One(IDM_TAG_DURATION, "IDM_TAG_DURATION", &TagDurationCommand),
    One(IDM_TAG_FILENAME, "IDM_TAG_FILENAME", &TagFilenameCommand),

    One(IDM_TRAY_RESTORE, "IDM_TRAY_RESTORE", [](int, LPARAM) { ShowAndFocusWindow(); }),
    One(IDM_TRAY_EXIT, "IDM_TRAY_EXIT", &ExitCommand),
    One(IDM_TOGGLE_WINDOW, "IDM_TOGGLE_WINDOW", [](int, LPARAM) { ToggleWindowVisibility(); }),
    One(IDM_BOOKMARK_ADD, "IDM_BOOKMARK_ADD", &BookmarkAddCommand),
    One(IDM_BOOKMARK_LIST, "IDM_BOOKMARK_LIST", &BookmarkListCommand),
    One(IDM_RECORD_TOGGLE, "IDM_RECORD_TOGGLE", [](int, LPARAM) { ToggleRecording(); }),
    One(IDM_FILE_PODCASTS, "IDM_FILE_PODCASTS", &ShowPodcastsDialog),
    One(IDM_FILE_SONG_HISTORY, "IDM_FILE_SONG_HISTORY", &SongHistoryCommand),
    Range(IDM_DEVICE_FIRST, IDM_DEVICE_LAST, "IDM_DEVICE_FIRST", &SelectDeviceCommand),
    Range(IDM_RECENT_FILE_FIRST, IDM_RECENT_FILE_LAST, "IDM_RECENT_FILE_FIRST", &RecentFileCommand),

    One(IDM_VIDEO_FULLSCREEN, "IDM_VIDEO_FULLSCREEN", &VideoFullscreenCommand),
    One(IDM_VIDEO_CYCLE_SUBTITLES, "IDM_VIDEO_CYCLE_SUBTITLES", &VideoCycleSubtitlesCommand),
    One(IDM_VIDEO_LOAD_SUBTITLE, "IDM_VIDEO_LOAD_SUBTITLE", &VideoLoadSubtitleCommand),
    One(IDM_VIDEO_SUBTITLES_OFF, "IDM_VIDEO_SUBTITLES_OFF", &VideoSubtitlesOffCommand),
    One(IDM_VIDEO_CYCLE_AUDIO, "IDM_VIDEO_CYCLE_AUDIO", &VideoCycleAudioCommand),
    One(IDM_VIDEO_CYCLE_ASPECT, "IDM_VIDEO_CYCLE_ASPECT", &VideoCycleAspectCommand),
    One(IDM_VIDEO_SCREENSHOT, "IDM_VIDEO_SCREENSHOT", &VideoScreenshotCommand),
};

// The count is computed in this file, where the array's full type and length are known. Other
// files see only an array of unknown bound and must loop with kCommandCount. Adding or removing a
// row updates it with no other edit.
const std::size_t kCommandCount = sizeof(kCommandTable) / sizeof(kCommandTable[0]);

// Each lookup walks the rows from the top, so its cost grows with the table's length. An id
// covered by two rows always resolves to the earlier row. Callers must check the result for null
// before reading handler.
const CommandEntry* FindCommand(int id) {
  // Iterating by const reference lets the returned pointer point into the static table itself. It
  // stays valid for the whole program and is never freed.
  for (const CommandEntry& entry : kCommandTable) {
    // Both bounds are inclusive. For a single row, first equals last, so only that exact id
    // matches. The device row matches both IDM_DEVICE_FIRST and IDM_DEVICE_LAST themselves, as
    // well as everything between.
    if (id >= entry.first && id <= entry.last) return &entry;
  }
  // Reached for any id outside every row, for example one the menus or keys send but the table
  // does not list.
  return nullptr;
}
