// Handlers of the main window's information, seek-unit and seek commands
// (offset, lParam as posted).
#pragma once

#include "platform/desktop/messages.h"

// The trailing number is the command each handler serves. InfoTitleCommand serves two, 261 and
// 214.
void InfoLocationCommand(int offset, LPARAM lParam);   // 260
void InfoTitleCommand(int offset, LPARAM lParam);      // 261, 214
void InfoArtistCommand(int offset, LPARAM lParam);     // 262
void InfoAlbumCommand(int offset, LPARAM lParam);      // 263
void InfoYearCommand(int offset, LPARAM lParam);       // 264
void InfoTrackCommand(int offset, LPARAM lParam);      // 265
void InfoGenreCommand(int offset, LPARAM lParam);      // 266
void InfoCommentCommand(int offset, LPARAM lParam);    // 267
void InfoFormatCommand(int offset, LPARAM lParam);     // 268
void InfoDurationCommand(int offset, LPARAM lParam);   // 269
// Elapsed, remaining and total stay silent unless the tempo engine holds the item.
void SpeakElapsedCommand(int offset, LPARAM lParam);   // 209
void SpeakRemainingCommand(int offset, LPARAM lParam); // 210
void SpeakTotalCommand(int offset, LPARAM lParam);     // 211

// Seek handlers move by the current seek unit. The unit handlers cycle the unit or speak it.
void SeekBackwardCommand(int offset, LPARAM lParam);   // 205
void SeekForwardCommand(int offset, LPARAM lParam);    // 206
void PrevSeekUnitCommand(int offset, LPARAM lParam);   // 220
void NextSeekUnitCommand(int offset, LPARAM lParam);   // 221
void SpeakSeekUnitCommand(int offset, LPARAM lParam);  // 250

// Private messages: MSG_STREAM_META_CHANGED and MSG_STREAM_DOWNLOADED.
void StreamMetaChangedMessage();
// Leaves an existing chapter list alone; it refills the list only when it is empty.
void StreamDownloadedMessage();
