/*
 * Lists the main window's keyboard shortcuts as plain data: each row pairs a key symbol and a
 * modifier mask with a command id. kAcceleratorCount lets a reader walk the table without a
 * terminator row. One key may appear in several rows that differ only in modifiers, and each
 * key-and-modifier pair occurs once, so a lookup on both finds at most one command.
 */
#include "resources/accelerators.h"

#include "core/command_ids.h"

namespace {
// Short aliases keep the rows aligned. CS is both modifier bits together, so Ctrl+Shift is its own
// mask and matches neither C nor S alone.
constexpr unsigned C = kModCtrl;
constexpr unsigned S = kModShift;
constexpr unsigned CS = kModCtrl | kModShift;
}  // namespace

// Rows are grouped by menu only for reading. Bare and modified forms of one key reach different
// commands: digits alone speak information, with Shift they name tag fields, and with Ctrl they
// toggle effects. Up and Down alone change the effect and with Ctrl the volume. Home alone seeks
// to the start, and with Ctrl it sets the effect to its minimum.
const Accelerator kAcceleratorTable[] = {
    // File
    {'O', C, IDM_FILE_OPEN},
    {',', C, IDM_FILE_OPTIONS},
    {'U', C, IDM_FILE_OPEN_URL},
    {'Y', C, IDM_FILE_YOUTUBE},
    {'H', C, IDM_FILE_HIDE_TO_TRAY},
    {'R', C, IDM_FILE_RADIO},
    {'S', C, IDM_FILE_SCHEDULE},
    {'O', CS, IDM_FILE_ADD_FOLDER},
    {'P', C, IDM_FILE_PLAYLIST},
    {'D', C, IDM_FILE_ADD_STREAM_TO_FAVORITES},
    {kKeyF1, 0, IDM_HELP_MANUAL},
    {'V', C, IDM_FILE_PASTE},
    // Playback
    {kKeySpace, 0, IDM_PLAYBACK_PLAY_PAUSE},
    {'V', 0, IDM_PLAYBACK_STOP},
    {'Z', 0, IDM_PLAYBACK_PREVIOUS},
    {'B', 0, IDM_PLAYBACK_NEXT},
    {kKeyLeft, 0, IDM_PLAYBACK_SEEK_BACKWARD},
    {kKeyRight, 0, IDM_PLAYBACK_SEEK_FORWARD},
    {kKeyUp, C, IDM_PLAYBACK_VOLUME_UP},
    {kKeyDown, C, IDM_PLAYBACK_VOLUME_DOWN},
    {'E', CS, IDM_PLAYBACK_SPEAK_ELAPSED},
    {'R', CS, IDM_PLAYBACK_SPEAK_REMAINING},
    {'T', CS, IDM_PLAYBACK_SPEAK_TOTAL},
    {'X', 0, IDM_PLAYBACK_PLAY},
    {'C', 0, IDM_PLAYBACK_PAUSE},
    {'H', 0, IDM_PLAYBACK_SHUFFLE},
    {kKeyHome, 0, IDM_PLAYBACK_BEGINNING},
    {'J', 0, IDM_PLAYBACK_JUMP_TO_TIME},
    {'U', 0, IDM_PLAYBACK_MUTE},
    {'E', 0, IDM_PLAYBACK_REPEAT},
    {',', 0, IDM_PLAYBACK_PREV_SEEK_UNIT},
    {'.', 0, IDM_PLAYBACK_NEXT_SEEK_UNIT},
    {'A', 0, IDM_PLAYBACK_DEVICE_MENU},
    // Effects
    {'[', 0, IDM_EFFECT_PREVIOUS},
    {']', 0, IDM_EFFECT_NEXT},
    {kKeyUp, 0, IDM_EFFECT_INCREASE},
    {kKeyDown, 0, IDM_EFFECT_DECREASE},
    {kKeyBackspace, 0, IDM_EFFECT_RESET},
    {kKeyHome, C, IDM_EFFECT_TO_MIN},
    {kKeyEnd, C, IDM_EFFECT_TO_MAX},
    {'P', 0, IDM_EFFECT_PRESETS},
    {'1', C, IDM_EFFECT_TOGGLE_VOLUME},
    {'2', C, IDM_EFFECT_TOGGLE_PITCH},
    {'3', C, IDM_EFFECT_TOGGLE_TEMPO},
    {'4', C, IDM_EFFECT_TOGGLE_RATE},
    {'5', C, IDM_EFFECT_TOGGLE_REVERB},
    {'6', C, IDM_EFFECT_TOGGLE_ECHO},
    {'7', C, IDM_EFFECT_TOGGLE_EQ},
    {'8', C, IDM_EFFECT_TOGGLE_COMPRESSOR},
    {'9', C, IDM_EFFECT_TOGGLE_STEREO_WIDTH},
    {'0', C, IDM_EFFECT_TOGGLE_CENTER_CANCEL},
    {'=', C, IDM_EFFECT_TOGGLE_3D_AUDIO},
    {'-', C, IDM_EFFECT_TOGGLE_CONVOLUTION},
    // Information
    {'0', 0, IDM_INFO_LOCATION},
    {'1', 0, IDM_INFO_TITLE},
    {'2', 0, IDM_INFO_ARTIST},
    {'3', 0, IDM_INFO_ALBUM},
    {'4', 0, IDM_INFO_YEAR},
    {'5', 0, IDM_INFO_TRACK},
    {'6', 0, IDM_INFO_GENRE},
    {'7', 0, IDM_INFO_COMMENT},
    {'8', 0, IDM_INFO_FORMAT},
    {'9', 0, IDM_INFO_DURATION},
    {'1', S, IDM_TAG_TITLE},
    {'2', S, IDM_TAG_ARTIST},
    {'3', S, IDM_TAG_ALBUM},
    {'4', S, IDM_TAG_YEAR},
    {'5', S, IDM_TAG_TRACK},
    {'6', S, IDM_TAG_GENRE},
    {'7', S, IDM_TAG_COMMENT},
    {'8', S, IDM_TAG_BITRATE},
    {'9', S, IDM_TAG_DURATION},
    {'0', S, IDM_TAG_FILENAME},
    // Library and recording
    {'M', 0, IDM_BOOKMARK_ADD},
    {'M', C, IDM_BOOKMARK_LIST},
    {'R', 0, IDM_RECORD_TOGGLE},
    {'P', CS, IDM_FILE_PODCASTS},
    {'H', CS, IDM_FILE_SONG_HISTORY},
    // Video
    {kKeyF11, 0, IDM_VIDEO_FULLSCREEN},
    {'A', CS, IDM_VIDEO_CYCLE_AUDIO},
    {'S', CS, IDM_VIDEO_SCREENSHOT},
};

// Computed from the array's size in this file, where its length is known, so rows can be added or
// removed without touching the count.
const std::size_t kAcceleratorCount = sizeof(kAcceleratorTable) / sizeof(kAcceleratorTable[0]);
