#include "player/transport.h"

#include <algorithm>
#include <random>
#include <utility>

#include "audio/volume.h"
#include "base/file_names.h"
#include "base/log.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/playback_engines.h"
#include "player/resume_positions.h"
#include "player/stream_meta.h"
#include "player/tags.h"
#include "player/window_title.h"

namespace {

constexpr int kMaxOpenAttempts = 10;
constexpr double kRestartThresholdSeconds = 3.0;

RandomSource g_random;
std::uint64_t g_seeks = 0;

std::uint32_t DrawRandom() {
  if (g_random) return g_random();
  // Seeded per run, so shuffle does not repeat the same order every session.
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

bool ValidIndex(int index) { return index >= 0 && index < static_cast<int>(Playlist.size()); }
void UpdateStatus() { NotifyPlaybackEvent(PlaybackEvent::StatusChanged); }
void UpdateTitleAndStatus() { NotifyPlaybackEvent(PlaybackEvent::ItemChanged); }

// ID3v1 text fields are 8-bit text, cut at the first NUL, trailing blanks and NULs dropped.
std::string Id3v1Text(const char* record, std::size_t offset) {
  std::string field(record + offset, 30);
  field.erase(std::find(field.begin(), field.end(), '\0'), field.end());
  while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.pop_back();
  std::string utf8;
  for (unsigned char c : field) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

void SpeakTrackTitle(const std::wstring& entry) {
  const HSTREAM channel = PlayerState.tag_channel;
  if (!channel) return;
  std::wstring text;
  const std::string streamTitle = GetStreamTitle(channel);
  if (!streamTitle.empty()) {
    text = Utf8ToWide(streamTitle);
  } else {
    std::string title = GetTag(channel, "TITLE");
    std::string artist = GetTag(channel, "ARTIST");
    if (title.empty()) {
      const char* record = BASS_ChannelGetTags(channel, BASS_TAG_ID3);
      if (record && record[0] == 'T' && record[1] == 'A' && record[2] == 'G') {
        title = Id3v1Text(record, 3);
        if (artist.empty()) artist = Id3v1Text(record, 33);
      }
    }
    if (!title.empty() && !artist.empty()) {
      text = Utf8ToWide(artist) + L" - " + Utf8ToWide(title);
    } else if (!title.empty()) {
      text = Utf8ToWide(title);
    } else {
      // The part after the last "\" (an entry written on Windows), else after the last "/".
      const std::size_t back = entry.rfind(L'\\');
      text = back != std::wstring::npos ? entry.substr(back + 1) : GetFileName(entry);
    }
  }
  SpeakWString(text, true);
}

// One PlayTrack on its way through the entries it tries. A network entry's
// open, and a local file's that takes long, ends later (its result comes as
// a message): the track change is not busy meanwhile, so a newer one (or
// Stop) can replace it.
struct TrackAttempt {
  int index = 0;
  int attempt = 0;
  bool autoplay = true;
  std::wstring titleBefore;
  // +1 or -1: an entry that cannot open is passed in the direction the user
  // went, so Previous over it does not turn back to where it came from.
  int step = 1;
};

void AttemptEntry(TrackAttempt at);

// A track change from PlayTrack until its entry opened or it gave up, and
// what its caller wants done then.
bool g_track_changing = false;
std::function<void()> g_after_track_change;

void EndTrackChange() {
  g_track_changing = false;
  if (std::function<void()> then = std::exchange(g_after_track_change, nullptr)) then();
}

void EntryOpenEnded(TrackAttempt at, const std::wstring& entry, bool opened) {
  PlayerState.track_change_busy = true;
  if (opened) {
    AddRecentFile(entry);
    NotifyPlaybackEvent(PlaybackEvent::PlaylistChanged);
    // The screen reader reads the new title of the active window by itself;
    // saying it as well would announce every track twice.
    const ShellOps& shell = GetShellOps();
    const bool titleRead = CurrentWindowTitle() != at.titleBefore && shell.screenReaderReadsTitle &&
                           shell.screenReaderReadsTitle();
    const bool streamTitleSaid = TakeStreamTitleAtOpen();
    if (Settings.Speech.TrackChange && !titleRead && !streamTitleSaid) SpeakTrackTitle(entry);
    PlayerState.track_change_busy = false;
    // The open's own update came while the change was busy; an item left
    // paused has no refresh running to show it later.
    UpdateStatus();
    EndTrackChange();
    return;
  }
  const int count = static_cast<int>(Playlist.size());
  const int further = at.index + at.step;
  if (at.attempt + 1 < kMaxOpenAttempts && count >= 2 && further >= 0 && further < count) {
    LogLine("OPEN", "Playlist entry " + std::to_string(at.index + 1) + " of " + std::to_string(count) +
                        " skipped; entry " + std::to_string(further + 1) + " is tried next");
    at.index = further;
    ++at.attempt;
    AttemptEntry(std::move(at));
    return;
  }
  if (count >= 2) {
    LogLine("OPEN", "Playlist entry " + std::to_string(at.index + 1) + " of " + std::to_string(count) +
                        " skipped; no further entry is tried (" + std::to_string(at.attempt + 1) + " failed in a row)");
  }
  PlayerState.track_change_busy = false;
  UpdateTitleAndStatus();
  EndTrackChange();
}

void AttemptEntry(TrackAttempt at) {
  PlayerState.current_index = at.index;
  // A copy: a message box inside the attempt runs a nested loop in which the playlist can change.
  const std::wstring entry = Playlist[at.index];
  const bool silent = Playlist.size() >= 2;
  const std::uint64_t generation = PlaylistGeneration();
  PlayFile(entry, silent, at.autoplay, [at, entry, generation](bool opened) {
    // A failure in a list replaced meanwhile goes on nowhere: its indexes name other entries.
    if (!opened && generation != PlaylistGeneration()) {
      PlayerState.track_change_busy = false;
      UpdateTitleAndStatus();
      EndTrackChange();
      return;
    }
    EntryOpenEnded(at, entry, opened);
  });
  if (OpenPending()) PlayerState.track_change_busy = false;
}

// As PlayTrack, passing entries that fail towards the start when `step` is
// negative (Previous, a skip back): nothing before the first is tried.
void PlayTrackGoing(int index, bool autoplay, int step) {
  if (PlayerState.track_change_busy || !ValidIndex(index)) return;
  RequireAudio();
  PlayerState.track_change_busy = true;
  g_after_track_change = nullptr;
  g_track_changing = true;
  if (PlayerState.output_stream && ValidIndex(PlayerState.current_index)) SaveCurrentResumePosition();
  AttemptEntry(TrackAttempt{index, 0, autoplay, CurrentWindowTitle(), step < 0 ? -1 : 1});
}

}  // namespace

void PlayTrack(int index, bool autoplay) { PlayTrackGoing(index, autoplay, 1); }

void AfterTrackChange(std::function<void()> then) {
  if (!then) return;
  if (!g_track_changing) {
    then();
    return;
  }
  g_after_track_change = std::move(then);
}

void NextTrack(bool autoplay) {
  if (Playlist.empty() || PlayerState.track_change_busy) return;
  const int count = static_cast<int>(Playlist.size());
  const int current = PlayerState.current_index;
  if (Settings.Playback.RepeatMode == 1 && ValidIndex(current)) {
    PlayTrack(current, autoplay);
    return;
  }
  if (Settings.Playback.Shuffle && count >= 2) {
    int pick = current;
    while (pick == current) pick = static_cast<int>(DrawRandom() % static_cast<std::uint32_t>(count));
    PlayTrack(pick, autoplay);
    return;
  }
  const int next = current + 1;
  if (next < count) {
    PlayTrack(std::max(next, 0), autoplay);
  } else if (Settings.Playback.RepeatMode == 2) {
    PlayTrack(0, autoplay);
  } else {
    Stop();
  }
}

void PreviousTrack() {
  if (Playlist.empty() || PlayerState.track_change_busy) return;
  const PlaybackEngineOps& engine = CurrentPlaybackEngine();
  if (engine.restartsOnPrevious && engine.position() > kRestartThresholdSeconds) {
    engine.seek(0.0, false);
    ++g_seeks;
    UpdateStatus();
    return;
  }
  PlayTrackGoing(std::max(PlayerState.current_index - 1, 0), true, -1);
}

void SkipTracks(int n) {
  if (Playlist.empty() || PlayerState.track_change_busy) return;
  const int last = static_cast<int>(Playlist.size()) - 1;
  const int target = std::clamp(PlayerState.current_index + n, 0, last);
  if (target != PlayerState.current_index) PlayTrackGoing(target, true, n);
}

void Play() {
  if (CurrentPlaybackEngine().play()) {
    UpdateStatus();
  } else if (OpenPending()) {
    // The entry is being opened already; starting again would only restart its wait.
    return;
  } else if (!ValidIndex(PlayerState.current_index)) {
    if (!Playlist.empty()) PlayTrack(0, true);
  } else {
    const std::wstring entry = Playlist[PlayerState.current_index];
    if (IsUrl(entry)) {
      PlayUrl(entry, false);
    } else {
      PlayFile(entry);
    }
  }
}

void Pause() {
  if (CurrentPlaybackEngine().pause()) UpdateStatus();
}

void PlayPause() {
  if (!CurrentPlaybackEngine().playing()) {
    Play();
  } else if (PlayerState.live) {
    Stop();
  } else {
    Pause();
  }
}

void Stop() {
  // An item still opening is given up: its result is dropped when it comes.
  CancelPendingOpen();
  g_track_changing = false;
  g_after_track_change = nullptr;
  CurrentPlaybackEngine().stop();
  UpdateTitleAndStatus();
}

void SeekRelative(double seconds) {
  if (!CurrentPlaybackEngine().seek(seconds, true)) return;
  ++g_seeks;
  UpdateStatus();
}

void SeekTo(double seconds) {
  if (!CurrentPlaybackEngine().seek(seconds, false)) return;
  ++g_seeks;
  UpdateStatus();
}

double GetPlaybackPosition() { return CurrentPlaybackEngine().position(); }

double GetPlaybackLength() { return CurrentPlaybackEngine().length(); }

void ToggleMute() {
  PlayerState.muted = !PlayerState.muted;
  CurrentPlaybackEngine().setMute(PlayerState.muted);
  SpeakWString(Translate(PlayerState.muted ? "Muted" : "Unmuted"), true);
  UpdateStatus();
}

void CycleRepeatMode() { SetRepeatMode((std::clamp(Settings.Playback.RepeatMode, 0, 2) + 1) % 3); }

void SetRepeatMode(int mode) {
  mode = std::clamp(mode, 0, 2);
  Settings.Playback.RepeatMode = mode;
  SyncEndOfTrackSettings();
  static const char* const kTexts[] = {"Repeat off", "Repeat track", "Repeat all"};
  SpeakWString(Translate(kTexts[mode]), true);
  UpdateStatus();
  SaveSettingsAfterSpeech();
}

void SetShuffle(bool on) {
  Settings.Playback.Shuffle = on;
  SpeakWString(Translate(on ? "Shuffle on" : "Shuffle off"), true);
  if (GetShellOps().checkMenuItem) GetShellOps().checkMenuItem(IDM_PLAYBACK_SHUFFLE, on);
  UpdateStatus();
  SaveSettingsAfterSpeech();
}

std::uint64_t SeekCount() { return g_seeks; }

void SetShuffleRandomForTesting(RandomSource source) { g_random = std::move(source); }

void PlayPauseCommand(int, LPARAM) { PlayPause(); }
void StopCommand(int, LPARAM) { Stop(); }
void PreviousCommand(int, LPARAM) { PreviousTrack(); }
void NextCommand(int, LPARAM lParam) { NextTrack(lParam == 0); }
void PlayCommand(int, LPARAM) { Play(); }
void PauseCommand(int, LPARAM) { Pause(); }
void VolumeUpCommand(int, LPARAM) { SetVolume(Settings.Playback.Volume + Settings.Playback.VolumeStep); }
void VolumeDownCommand(int, LPARAM) { SetVolume(Settings.Playback.Volume - Settings.Playback.VolumeStep); }
void MuteCommand(int, LPARAM) { ToggleMute(); }
void RepeatCommand(int, LPARAM) { CycleRepeatMode(); }
void BeginningCommand(int, LPARAM) { SeekTo(0.0); }
