/*
 * Keeps two swappable seams: the window function that shows a caption with its text, and one text
 * builder per tag command. A tag command is turned into an offset from kFirst, which picks its
 * caption and builder; the built text then goes to ShowTextDialog. ShowTextDialog shows nothing
 * until SetTextViewerWindow installs a window. Each function taking a command ignores ids outside
 * the range.
 */
#include "settings/text_viewer.h"

#include "core/command_ids.h"
#include "player/info_texts.h"

namespace {

constexpr int kFirst = IDM_TAG_TITLE;
constexpr int kCount = 10;
// Both tables are indexed by command - kFirst, so their order must follow the command ids upward
// from kFirst, and kCount bounds both.
const wchar_t* const kCaptions[kCount] = {L"Title", L"Artist", L"Album",   L"Year",     L"Track",
                                          L"Genre", L"Comment", L"Bitrate", L"Duration", L"Filename"};
// Not const: SetTagTextBuilder may replace an entry, and a null entry makes that command do
// nothing.
TagTextBuilder g_builders[kCount] = {&GetTitleText,   &GetArtistText,  &GetAlbumText,   &GetYearText,
                                     &GetTrackText,   &GetGenreText,   &GetCommentText, &GetBitrateText,
                                     &GetDurationText, &GetLocationText};
TextViewerWindow g_window = nullptr;

// Example: kFirst + 9 gives index 9 ("Filename", GetLocationText); kFirst + 10 and anything below
// kFirst fail.
bool InRange(int command) { return command >= kFirst && command < kFirst + kCount; }

}  // namespace

void SetTextViewerWindow(TextViewerWindow window) { g_window = window; }

void ShowTextDialog(const std::wstring& caption, const std::wstring& text) {
  if (g_window) g_window(caption, text);
}

void SetTagTextBuilder(int command, TagTextBuilder builder) {
  if (InRange(command)) g_builders[command - kFirst] = builder;
}

const wchar_t* TagViewerCaption(int command) { return InRange(command) ? kCaptions[command - kFirst] : L""; }

void TagViewerCommand(int command) {
  // A null builder returns before any text is built or shown.
  if (!InRange(command) || !g_builders[command - kFirst]) return;
  ShowTextDialog(kCaptions[command - kFirst], g_builders[command - kFirst]());
}

// The int and LPARAM arguments are ignored; each handler passes its own fixed command id.
void TagTitleCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_TITLE); }
void TagArtistCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_ARTIST); }
void TagAlbumCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_ALBUM); }
void TagYearCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_YEAR); }
void TagTrackCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_TRACK); }
void TagGenreCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_GENRE); }
void TagCommentCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_COMMENT); }
void TagBitrateCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_BITRATE); }
void TagDurationCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_DURATION); }
void TagFilenameCommand(int, LPARAM) { TagViewerCommand(IDM_TAG_FILENAME); }
