// The read-only text viewer: a long text (tag values, podcast texts) in a
// multi-line box the screen reader reads; Escape or Enter closes it.
#pragma once

#include <string>

#include "platform/desktop/messages.h"

constexpr int IDD_TEXT_VIEWER = 910;
constexpr int IDC_VIEWER_TEXT = 911;

// Modal, owned by the main window; the caption is shown exactly as passed.
// Logic code may call it: the window comes from the installed viewer (none
// installed: nothing is shown).
void ShowTextDialog(const std::wstring& caption, const std::wstring& text);
using TextViewerWindow = void (*)(const std::wstring& caption, const std::wstring& text);
void SetTextViewerWindow(TextViewerWindow window);

// The tag viewer commands 270-279 (Shift with a digit): the caption of each
// (not translated) and the builder of its text (the information texts;
// tests replace them, null makes the command do nothing).
using TagTextBuilder = std::wstring (*)();
void SetTagTextBuilder(int command, TagTextBuilder builder);
// The caption of a tag command ("Title" ... "Filename"); empty for other ids.
const wchar_t* TagViewerCaption(int command);
// 270 + offset.
void TagViewerCommand(int command);
void TagTitleCommand(int offset, LPARAM lParam);
void TagArtistCommand(int offset, LPARAM lParam);
void TagAlbumCommand(int offset, LPARAM lParam);
void TagYearCommand(int offset, LPARAM lParam);
void TagTrackCommand(int offset, LPARAM lParam);
void TagGenreCommand(int offset, LPARAM lParam);
void TagCommentCommand(int offset, LPARAM lParam);
void TagBitrateCommand(int offset, LPARAM lParam);
void TagDurationCommand(int offset, LPARAM lParam);
void TagFilenameCommand(int offset, LPARAM lParam);
