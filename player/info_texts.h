// What the digit keys say and Shift with a digit shows about the playing item:
// title, artist, album, year, track, genre, comment, format, duration,
// location and the three times. The builders work on a reading of the player
// taken once per command, so they are tested without audio.
#pragma once

#include <cstdint>
#include <string>

#include "player/tags.h"

// One reading of what plays.
struct NowPlaying {
  bool has_channel = false;  // a tag channel of an open audio item
  TagSources tags;
  bool has_output = false;   // an output stream is open
  bool engine_active = false;
  double length = 0;    // seconds, from the tempo engine
  double position = 0;  // seconds
  // Format of the output stream (rate, channels) and of the source.
  bool info_ok = false;
  unsigned freq = 0;
  unsigned chans = 0;
  unsigned flags = 0;
  unsigned origres = 0;  // bits of the source's samples, | BASS_ORIGRES_FLOAT; 0 when lossy
  float bitrate = 0;     // the tag channel's bitrate attribute, kbps
  double channel_seconds = -1;  // the tag channel's own length, -1 when unknown
  bool entry_valid = false;
  std::wstring entry;  // the current playlist entry
};

// The reading of the player now (user-interface thread).
NowPlaying ReadNowPlaying();
// The same without the engine's length and position.
NowPlaying ReadNowPlayingTags();

enum class TitleKind { NothingPlaying, NoTitle, Found };
struct TitleText {
  std::wstring text;
  TitleKind kind = TitleKind::Found;
};
TitleText BuildTitleText(const NowPlaying& now);

enum class TagField { Artist, Album, Year, Track, Genre, Comment };
// "Artist: Name", or the field's "none" text, or "Nothing playing".
std::wstring BuildSpokenTag(const NowPlaying& now, TagField field);
// The value alone, or the field's "none" text, or "Nothing playing".
std::wstring BuildShownTag(const NowPlaying& now, TagField field);

// The values alone, as the item's tags give them (then its ID3v1 record),
// for those who show them under labels of their own: the title is the
// stream's title while one is announced; the album falls back to the
// station's name. Empty when there is none.
std::string FindTitleTag(const NowPlaying& now);
std::string FindTagField(const NowPlaying& now, TagField field);

std::wstring BuildSpokenFormat(const NowPlaying& now);
std::wstring BuildBitrateText(const NowPlaying& now);
std::wstring BuildSpokenDuration(const NowPlaying& now);
std::wstring BuildDurationText(const NowPlaying& now);
std::wstring BuildSpokenLocation(const NowPlaying& now);
std::wstring BuildLocationText(const NowPlaying& now);
// Elapsed, remaining and total; empty (say nothing) without a running item.
std::wstring BuildElapsedText(const NowPlaying& now);
std::wstring BuildRemainingText(const NowPlaying& now);
std::wstring BuildTotalText(const NowPlaying& now);

// The spoken commands (interrupting) and the viewer texts.
void SpeakTitle();
void SpeakArtist();
void SpeakAlbum();
void SpeakYear();
void SpeakTrackNumber();
void SpeakGenre();
void SpeakComment();
void SpeakAudioFormat();
void SpeakDuration();
void SpeakLocation();
void SpeakElapsed();
void SpeakRemaining();
void SpeakTotal();

std::wstring GetTitleText();
std::wstring GetArtistText();
std::wstring GetAlbumText();
std::wstring GetYearText();
std::wstring GetTrackText();
std::wstring GetGenreText();
std::wstring GetCommentText();
std::wstring GetBitrateText();
std::wstring GetDurationText();
std::wstring GetLocationText();
