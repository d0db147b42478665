#include "settings/playback_state.h"

#include "app/common.h"
#include "audio/tempo_processor.h"
#include "library/database.h"
#include "platform/desktop/profile.h"
#include "player/open_items.h"
#include "player/playback_hooks.h"
#include "player/player_state.h"
#include "player/transport.h"
#include "settings/recent_files.h"
#include "settings/settings.h"

namespace {

// The processor of the open item, or null when nothing plays through one.
TempoProcessor* ActiveProcessor() {
  if (Settings.Playback.RememberPosMinutes == 0 || PlayerState.output_stream == 0) return nullptr;
  TempoProcessor* processor = GetTempoProcessor();
  return (processor && processor->IsActive()) ? processor : nullptr;
}

void Put(const char* section, const std::string& key, const std::string& value) {
  profile::WriteString(GetIniPath(), section, key, value);
}

}  // namespace

double GetResumePosition(const std::wstring& path) {
  TempoProcessor* processor = ActiveProcessor();
  if (!processor) return 0;
  const double length = processor->GetLengthSeconds();
  if (static_cast<double>(Settings.Playback.RememberPosMinutes) * 60.0 > length) return 0;
  const double saved = Database::GetSavedPosition(path);
  return (saved > 0 && saved < length) ? saved : 0;
}

void SaveResumePosition(const std::wstring& path) {
  TempoProcessor* processor = ActiveProcessor();
  if (!processor) return;
  const double length = processor->GetLengthSeconds();
  if (length < static_cast<double>(Settings.Playback.RememberPosMinutes) * 60.0) return;
  double position = processor->GetPositionSeconds();
  // Within the last second counts as played to the end.
  if (position >= length - 1.0) position = 0;
  Database::SavePosition(path, position);
}

void SavePlaybackState() {
  const std::string& ini = GetIniPath();
  profile::Batch batch(ini);
  profile::EmptySection(ini, "Playlist");
  if (!Settings.Playback.RememberState) {
    Put("State", "LastFile", "");
    Put("State", "LastPosition", "0");
    Put("State", "TrackCount", "0");
    Put("State", "CurrentTrack", "0");
    return;
  }
  // Entries that cannot be stored (a line break in the name) are left out,
  // and the current index follows the entries that remain.
  int written = 0;
  int current = -1;
  for (std::size_t i = 0; i < Playlist.size(); ++i) {
    const std::string entry = WideToUtf8(Playlist[i]);
    if (!profile::IsWritableText(entry)) continue;
    if (static_cast<int>(i) == PlayerState.current_index) current = written;
    Put("Playlist", "Track" + std::to_string(written), entry);
    ++written;
  }
  Put("State", "TrackCount", std::to_string(written));
  Put("State", "CurrentTrack", std::to_string(current));
  if (current >= 0 && current < written) {
    Put("State", "LastFile", WideToUtf8(Playlist[static_cast<std::size_t>(PlayerState.current_index)]));
    Put("State", "LastPosition", FormatFixed(GetPlaybackPosition(), 2));
  } else {
    Put("State", "LastFile", "");
    Put("State", "LastPosition", "0");
  }
}

void RestorePlaybackState() {
  if (!Settings.Playback.RememberState) return;
  const std::string& ini = GetIniPath();
  std::wstring item;
  {
    profile::Batch batch(ini);
    int count = profile::ReadInt(ini, "State", "TrackCount", 0);
    if (count > kMaxRestoredTracks) count = kMaxRestoredTracks;
    int current = profile::ReadInt(ini, "State", "CurrentTrack", 0);
    Playlist.clear();
    for (int i = 0; i < count; ++i) {
      const std::string entry = profile::ReadString(ini, "Playlist", "Track" + std::to_string(i), "", 4096);
      if (!entry.empty()) Playlist.push_back(Utf8ToWide(entry));
    }
    if (!Playlist.empty()) {
      if (current < 0 || current >= static_cast<int>(Playlist.size())) current = 0;
      PlayerState.current_index = current;
      item = Playlist[static_cast<std::size_t>(current)];
    } else {
      const std::string last = profile::ReadString(ini, "State", "LastFile", "", 4096);
      if (last.empty()) return;
      Playlist.assign(1, Utf8ToWide(last));
      PlayerState.current_index = 0;
      item = Playlist.front();
    }
  }
  if (!PlayFile(item)) return;
  if (PlayerState.live) return;
  bool ok = false;
  const double position = ParseDecimalPrefix(profile::ReadString(ini, "State", "LastPosition", "0", 32), &ok);
  if (ok && position > 0) SeekTo(position);
}

void SaveCurrentResumePosition() {
  if (PlayerState.output_stream && PlayerState.current_index >= 0 &&
      static_cast<std::size_t>(PlayerState.current_index) < Playlist.size())
    SaveResumePosition(Playlist[static_cast<std::size_t>(PlayerState.current_index)]);
}

void RecentFileCommand(int offset, LPARAM) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= RecentFiles.size()) return;
  const std::wstring path = RecentFiles[static_cast<std::size_t>(offset)];
  SaveCurrentResumePosition();
  Playlist.assign(1, path);
  PlayerState.current_index = -1;
  PlayTrack(0, true);
}

void InstallPlaybackStateHooks() {
  PlaybackHooks& hooks = GetPlaybackHooks();
  hooks.getResumePosition = &GetResumePosition;
  hooks.saveResumePosition = &SaveCurrentResumePosition;
}
