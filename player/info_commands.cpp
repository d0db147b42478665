/*
 * Wires the information, seek and message commands to the text builders. Each Speak and Get
 * function takes a fresh NowPlaying snapshot and hands it to one builder, and the command handlers
 * ignore their offset and lParam and call these functions.
 */
#include "player/info_commands.h"

#include "audio/tempo_processor.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "player/chapters.h"
#include "player/info_texts.h"
#include "player/seek_units.h"
#include "player/status_bar.h"
#include "player/stream_meta.h"
#include "player/tags.h"
#include "player/window_title.h"

NowPlaying ReadNowPlaying() {
  NowPlaying now = ReadNowPlayingTags();
  // The tempo engine answers for length and position while it holds the item.
  TempoProcessor* engine = now.has_output ? GetTempoProcessor() : nullptr;
  // While the engine is inactive, the values read from the tags are kept.
  now.engine_active = engine && engine->IsActive();
  if (now.engine_active) {
    now.length = engine->GetLengthSeconds();
    now.position = engine->GetPositionSeconds();
  }
  return now;
}

namespace {

void SayUnlessEmpty(const std::wstring& text) {
  // Nothing is spoken for an empty text. The elapsed, remaining and total builders return empty
  // while the engine is inactive, so those keys stay silent then.
  if (!text.empty()) SpeakWString(text, true);
}

}  // namespace

// Only the text is used; the TitleKind is dropped.
void SpeakTitle() { SayUnlessEmpty(BuildTitleText(ReadNowPlaying()).text); }
void SpeakArtist() { SayUnlessEmpty(BuildSpokenTag(ReadNowPlaying(), TagField::Artist)); }
void SpeakAlbum() { SayUnlessEmpty(BuildSpokenTag(ReadNowPlaying(), TagField::Album)); }
void SpeakYear() { SayUnlessEmpty(BuildSpokenTag(ReadNowPlaying(), TagField::Year)); }
void SpeakTrackNumber() { SayUnlessEmpty(BuildSpokenTag(ReadNowPlaying(), TagField::Track)); }
void SpeakGenre() { SayUnlessEmpty(BuildSpokenTag(ReadNowPlaying(), TagField::Genre)); }
void SpeakComment() { SayUnlessEmpty(BuildSpokenTag(ReadNowPlaying(), TagField::Comment)); }
void SpeakAudioFormat() { SayUnlessEmpty(BuildSpokenFormat(ReadNowPlaying())); }
void SpeakDuration() { SayUnlessEmpty(BuildSpokenDuration(ReadNowPlaying())); }
void SpeakLocation() { SayUnlessEmpty(BuildSpokenLocation(ReadNowPlaying())); }
void SpeakElapsed() { SayUnlessEmpty(BuildElapsedText(ReadNowPlaying())); }
void SpeakRemaining() { SayUnlessEmpty(BuildRemainingText(ReadNowPlaying())); }
void SpeakTotal() { SayUnlessEmpty(BuildTotalText(ReadNowPlaying())); }

// The Get functions use the shown builders and the Speak functions the spoken ones, which differ
// in prefixes, "No …" wording and the genre names they fall back to.
std::wstring GetTitleText() { return BuildTitleText(ReadNowPlaying()).text; }
std::wstring GetArtistText() { return BuildShownTag(ReadNowPlaying(), TagField::Artist); }
std::wstring GetAlbumText() { return BuildShownTag(ReadNowPlaying(), TagField::Album); }
std::wstring GetYearText() { return BuildShownTag(ReadNowPlaying(), TagField::Year); }
std::wstring GetTrackText() { return BuildShownTag(ReadNowPlaying(), TagField::Track); }
std::wstring GetGenreText() { return BuildShownTag(ReadNowPlaying(), TagField::Genre); }
std::wstring GetCommentText() { return BuildShownTag(ReadNowPlaying(), TagField::Comment); }
std::wstring GetBitrateText() { return BuildBitrateText(ReadNowPlaying()); }
std::wstring GetDurationText() { return BuildDurationText(ReadNowPlaying()); }
std::wstring GetLocationText() { return BuildLocationText(ReadNowPlaying()); }

// offset and lParam are ignored by every handler here.
void InfoLocationCommand(int, LPARAM) { SpeakLocation(); }
void InfoTitleCommand(int, LPARAM) { SpeakTitle(); }
void InfoArtistCommand(int, LPARAM) { SpeakArtist(); }
void InfoAlbumCommand(int, LPARAM) { SpeakAlbum(); }
void InfoYearCommand(int, LPARAM) { SpeakYear(); }
void InfoTrackCommand(int, LPARAM) { SpeakTrackNumber(); }
void InfoGenreCommand(int, LPARAM) { SpeakGenre(); }
void InfoCommentCommand(int, LPARAM) { SpeakComment(); }
void InfoFormatCommand(int, LPARAM) { SpeakAudioFormat(); }
void InfoDurationCommand(int, LPARAM) { SpeakDuration(); }
void SpeakElapsedCommand(int, LPARAM) { SpeakElapsed(); }
void SpeakRemainingCommand(int, LPARAM) { SpeakRemaining(); }
void SpeakTotalCommand(int, LPARAM) { SpeakTotal(); }

// -1 moves backward and +1 forward by the seek unit currently chosen.
void SeekBackwardCommand(int, LPARAM) { SeekByCurrentUnit(-1); }
void SeekForwardCommand(int, LPARAM) { SeekByCurrentUnit(+1); }
// The same ±1 cycles the seek unit itself.
void PrevSeekUnitCommand(int, LPARAM) { CycleSeekUnit(-1); }
void NextSeekUnitCommand(int, LPARAM) { CycleSeekUnit(+1); }
void SpeakSeekUnitCommand(int, LPARAM) { SpeakSeekUnit(); }

void StreamMetaChangedMessage() {
  // The window title is rebuilt after the metadata handler has run.
  OnStreamMetaChanged();
  UpdateWindowTitle();
}

// OnStreamDownloaded reloads chapters only while the list is empty.
void StreamDownloadedMessage() { OnStreamDownloaded(); }

