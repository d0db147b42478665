#include "settings/mpris_player.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/effect_params.h"
#include "audio/volume.h"
#include "base/file_names.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/media_extensions.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "library/text_decoding.h"
#include "platform/desktop/desktop_id.h"
#include "platform/desktop/messages.h"
#include "player/info_texts.h"
#include "player/playback_engines.h"
#include "player/transport.h"
#include "settings/file_types.h"
#include "settings/open_commands.h"
#include "settings/tray.h"

namespace {

// The speeds a client's Rate can set: it moves the rate alone, over the rate
// parameter's range, times the tempo as it stands.
double RateBound(bool upper, double tempoPercent) {
  const auto rate = GetParameterRange(kParamRate);
  if (!rate) return 1.0;
  return (upper ? rate->max : rate->min) * (1.0 + tempoPercent / 100.0);
}

std::string TrackId(std::uint64_t generation, int index) {
  return "/org/tallowbrine/Tallowbrine/Track/" + std::to_string(generation) + "_" + std::to_string(index);
}

bool IsOpenableFileName(const std::wstring& path) {
  return HasMediaUse(PathExtension(path), kMediaScanned | kMediaClipboardVideo | kMediaPlaylist | kMediaRegistered);
}

}  // namespace

const char* LoopStatusForRepeatMode(int mode) {
  switch (mode) {
    case 1: return "Track";
    case 2: return "Playlist";
    default: return "None";
  }
}

int RepeatModeForLoopStatus(const std::string& status) {
  if (status == "None") return 0;
  if (status == "Track") return 1;
  if (status == "Playlist") return 2;
  return -1;
}

MprisProperties BuildMprisProperties(const MprisInputs& in) {
  MprisProperties p;
  p.loopStatus = LoopStatusForRepeatMode(in.repeat_mode);
  p.shuffle = in.shuffle;
  p.volume = in.volume;
  p.minimumRate = RateBound(false, in.tempo_percent);
  p.maximumRate = RateBound(true, in.tempo_percent);
  // Play with nothing open starts the playlist; Next and Previous move in it.
  p.canPlay = p.canGoPrevious = in.playlist_size > 0;
  const bool entryValid = in.current_index >= 0 && in.current_index < in.playlist_size;
  // Next on the last entry only stops, unless a repeat or shuffle goes on.
  p.canGoNext = in.playlist_size > 0 && (in.current_index + 1 < in.playlist_size || in.repeat_mode != 0 ||
                                         (in.shuffle && in.playlist_size >= 2));
  if (!in.item_open || !entryValid) return p;

  p.playbackStatus = in.playing ? "Playing" : in.paused ? "Paused" : "Stopped";
  // Tempo and rate do not reach a live stream or the video engine.
  const double speed = in.rate * (1.0 + in.tempo_percent / 100.0);
  p.rate = in.video || in.live || !(speed > 0) ? 1.0 : speed;
  if (in.video || in.live) p.minimumRate = p.maximumRate = 1.0;
  // A live stream stops rather than pauses, and has no length to seek in.
  p.canPause = !in.live;
  p.canSeek = !in.live && in.length > 0;

  MprisMetadata& m = p.metadata;
  m.trackId = TrackId(in.playlist_generation, in.current_index);
  const bool url = IsUrl(in.entry);
  m.title = in.title;
  if (m.title.empty()) m.title = WideToUtf8(in.media_title);
  // As the window title names an item without tags.
  if (m.title.empty()) m.title = WideToUtf8(ReadableText(GetFileName(in.entry)));
  if (m.title.empty()) m.title = WideToUtf8(ReadableText(in.entry));
  if (!in.artist.empty()) m.artists = {in.artist};
  m.album = in.album;
  if (p.canSeek) m.lengthUs = std::llround(in.length * 1e6);
  m.url = url ? WideToUtf8(in.entry) : PathToFileUri(in.entry);
  return p;
}

OpenUriTarget ResolveOpenUri(const std::string& uri) {
  OpenUriTarget t;
  const auto refuse = [&](MprisUriRefusal why, const char* message) {
    t.check = {why, message};
    return t;
  };
  if (!IsValidUtf8(uri) || uri.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    return refuse(MprisUriRefusal::Malformed, "The URI is not valid text");
  }
  const std::wstring wide = Utf8ToWide(uri);
  if (IsHttpUrl(wide)) {
    if (wide.find(L"://") + 3 >= wide.size()) return refuse(MprisUriRefusal::Malformed, "The URL names no host");
    t.kind = OpenUriTarget::Kind::Url;
    t.target = wide;
    return t;
  }
  if (!IsFileUri(wide)) return refuse(MprisUriRefusal::UnsupportedScheme, "Only file, http and https URIs open");
  std::wstring path;
  if (!FileUriToPath(wide, &path)) return refuse(MprisUriRefusal::Malformed, "The URI names no local file");
  struct stat st {};
  if (stat(WideToUtf8(path).c_str(), &st) != 0) return refuse(MprisUriRefusal::NotFound, "No such file or folder");
  if (S_ISDIR(st.st_mode)) {
    t.kind = OpenUriTarget::Kind::Folder;
  } else if (S_ISREG(st.st_mode) && IsOpenableFileName(path)) {
    t.kind = OpenUriTarget::Kind::File;
  } else {
    return refuse(MprisUriRefusal::UnsupportedType, "Not a media or playlist file");
  }
  t.target = path;
  return t;
}

// --- the player as it stands ---------------------------------------------------

MprisInputs ReadMprisInputs() {
  MprisInputs in;
  const PlayerStateRecord& ps = PlayerState;
  in.playlist_size = static_cast<int>(Playlist.size());
  in.current_index = ps.current_index;
  in.playlist_generation = PlaylistGeneration();
  in.volume = Settings.Playback.Volume;
  in.tempo_percent = Settings.Playback.Tempo;
  in.rate = Settings.Playback.Rate;
  in.repeat_mode = Settings.Playback.RepeatMode;
  in.shuffle = Settings.Playback.Shuffle;
  in.video = ps.mode == kModeVideo;
  const bool entryValid = ps.current_index >= 0 && ps.current_index < in.playlist_size;
  if (!entryValid) return in;
  in.entry = Playlist[static_cast<std::size_t>(ps.current_index)];
  const PlaybackReadings r = CurrentPlaybackEngine().readings();
  if (!r.open) return in;
  in.item_open = true;
  // A stream waiting for data, a video still loading: still playing.
  in.playing = r.active();
  in.paused = r.paused;
  in.live = r.live;
  in.length = r.duration;
  in.media_title = r.media_title;
  // A video names itself (media_title); the tags are the audio items'.
  if (in.video) return in;
  const NowPlaying now = ReadNowPlayingTags();
  in.title = FindTitleTag(now);
  in.artist = FindTagField(now, TagField::Artist);
  in.album = FindTagField(now, TagField::Album);
  return in;
}

namespace {

std::int64_t PositionUs() {
  return PlayerState.current_index >= 0 ? std::llround(GetPlaybackPosition() * 1e6) : 0;
}

// --- Seeked ---------------------------------------------------------------------

// The last published position and how it was moving: a seek command says
// itself (SeekCount), any other jump (a pause that rewinds, a video seek the
// engine ends later) shows as a position off its course by more than this.
constexpr double kJumpSeconds = 2.0;

struct PositionWatch {
  bool valid = false;
  std::string track;
  bool moving = false;
  double rate = 1.0;
  double position = 0;
  std::chrono::steady_clock::time_point at;
  std::uint64_t seeks = 0;
};
PositionWatch g_watch;

void WatchPosition(const MprisProperties& p) {
  const auto now = std::chrono::steady_clock::now();
  const double position = static_cast<double>(PositionUs()) / 1e6;
  const bool open = p.metadata.trackId != kMprisNoTrack;
  if (g_watch.valid && open && g_watch.track == p.metadata.trackId) {
    bool jumped = SeekCount() != g_watch.seeks;
    if (!jumped) {
      const double elapsed = std::chrono::duration<double>(now - g_watch.at).count();
      const double expected = g_watch.position + (g_watch.moving ? g_watch.rate * elapsed : 0.0);
      jumped = std::fabs(position - expected) > kJumpSeconds;
    }
    if (jumped) EmitMprisSeeked(std::llround(position * 1e6));
  }
  g_watch = {open, p.metadata.trackId, p.playbackStatus == "Playing", p.rate, position, now, SeekCount()};
}

void Refresh() {
  const MprisProperties p = BuildMprisProperties(ReadMprisInputs());
  PublishMprisProperties(p);
  WatchPosition(p);
}

void OnPlaybackEvent(PlaybackEvent) { RequestMprisRefresh(); }

// --- what a client asks -----------------------------------------------------------

void Act(MprisAction action) {
  WPARAM command = IDM_PLAYBACK_PLAY_PAUSE;
  switch (action) {
    case MprisAction::PlayPause: command = IDM_PLAYBACK_PLAY_PAUSE; break;
    case MprisAction::Play: command = IDM_PLAYBACK_PLAY; break;
    case MprisAction::Pause: command = IDM_PLAYBACK_PAUSE; break;
    case MprisAction::Stop: command = IDM_PLAYBACK_STOP; break;
    case MprisAction::Next: command = IDM_PLAYBACK_NEXT; break;
    case MprisAction::Previous: command = IDM_PLAYBACK_PREVIOUS; break;
  }
  // As the media keys come: through the hub, with lParam 0.
  PostMainMessage(WM_COMMAND, command, 0);
}

void Seek(std::int64_t offsetUs) {
  if (!BuildMprisProperties(ReadMprisInputs()).canSeek) return;
  const double offset = static_cast<double>(offsetUs) / 1e6;
  // Past the end is the next entry, as the interface asks.
  if (GetPlaybackPosition() + offset >= GetPlaybackLength()) {
    PostMainMessage(WM_COMMAND, IDM_PLAYBACK_NEXT, 0);
    return;
  }
  SeekRelative(offset);
}

void SetPosition(const std::string& trackId, std::int64_t positionUs) {
  const MprisProperties p = BuildMprisProperties(ReadMprisInputs());
  // A client that has not seen the last track change names another item.
  if (!p.canSeek || trackId != p.metadata.trackId) return;
  const double position = static_cast<double>(positionUs) / 1e6;
  if (position < 0 || position > GetPlaybackLength()) return;
  SeekTo(position);
}

void SetVolumeFromBus(double volume) {
  if (!std::isfinite(volume)) return;
  SetVolume(static_cast<float>(std::max(volume, 0.0)));
}

// The speed asked for, within the published bounds, by the rate with the
// tempo kept; a video or a live stream moves at 1.0 whatever is asked.
void SetRateFromBus(double rate) {
  if (rate == 0) {
    Act(MprisAction::Pause);
    return;
  }
  const MprisInputs in = ReadMprisInputs();
  const auto range = GetParameterRange(kParamRate);
  if (in.video || in.live || !range) return;
  const double value = std::clamp(rate / (1.0 + in.tempo_percent / 100.0), static_cast<double>(range->min),
                                  static_cast<double>(range->max));
  SetParameterValue(kParamRate, static_cast<float>(value));
}

void SetLoopStatus(const std::string& status) {
  const int mode = RepeatModeForLoopStatus(status);
  if (mode >= 0 && mode != Settings.Playback.RepeatMode) SetRepeatMode(mode);
}

void SetShuffleFromBus(bool on) {
  if (on != Settings.Playback.Shuffle) SetShuffle(on);
}

MprisUriCheck CheckUri(const std::string& uri) {
  const OpenUriTarget t = ResolveOpenUri(uri);
  if (t.kind == OpenUriTarget::Kind::Refused) LogLine("MPRIS", "OpenUri refused: " + t.check.message + ": " + uri);
  return t.check;
}

void OpenUri(const std::string& uri) {
  const OpenUriTarget t = ResolveOpenUri(uri);
  switch (t.kind) {
    case OpenUriTarget::Kind::File: OpenChosenFiles({t.target}); break;
    case OpenUriTarget::Kind::Folder: AddChosenFolder(t.target); break;
    case OpenUriTarget::Kind::Url: OpenChosenUrl(t.target); break;
    case OpenUriTarget::Kind::Refused: LogLine("MPRIS", "OpenUri: " + t.check.message + ": " + uri); break;
  }
}

}  // namespace

void StartMpris() {
  MprisIdentity identity;
  identity.identity = "Tallowbrine";
  identity.desktopEntry = kDesktopAppId;
  identity.uriSchemes = {"file", "http", "https"};
  identity.mimeTypes = AllFileMimeTypes();
  MprisHandlers h;
  h.action = &Act;
  h.seek = &Seek;
  h.setPosition = &SetPosition;
  h.position = &PositionUs;
  h.setVolume = &SetVolumeFromBus;
  h.setRate = &SetRateFromBus;
  h.setLoopStatus = &SetLoopStatus;
  h.setShuffle = &SetShuffleFromBus;
  h.checkUri = &CheckUri;
  h.openUri = &OpenUri;
  h.raise = &ShowAndFocusWindow;
  h.refresh = &Refresh;
  SubscribePlaybackEvents(&OnPlaybackEvent);
  g_watch = {};
  StartMprisPlayer(identity, h);
}
