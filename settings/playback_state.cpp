#include "settings/playback_state.h"

#include "base/numbers.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "platform/desktop/profile.h"
#include "player/open_items.h"
#include "player/resume_positions.h"
#include "player/transport.h"

namespace {

void Put(const char* section, const std::string& key, const std::string& value) {
  profile::WriteString(GetIniPath(), section, key, value);
}

}  // namespace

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
    std::vector<std::wstring> entries;
    for (int i = 0; i < count; ++i) {
      const std::string entry = profile::ReadString(ini, "Playlist", "Track" + std::to_string(i), "", 4096);
      if (!entry.empty()) entries.push_back(Utf8ToWide(entry));
    }
    ReplacePlaylist(std::move(entries));
    if (!Playlist.empty()) {
      if (current < 0 || current >= static_cast<int>(Playlist.size())) current = 0;
      PlayerState.current_index = current;
      item = Playlist[static_cast<std::size_t>(current)];
    } else {
      const std::string last = profile::ReadString(ini, "State", "LastFile", "", 4096);
      if (last.empty()) return;
      ReplacePlaylist({Utf8ToWide(last)});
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

void RecentFileCommand(int offset, LPARAM) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= RecentFiles.size()) return;
  const std::wstring path = RecentFiles[static_cast<std::size_t>(offset)];
  SaveCurrentResumePosition();
  ReplacePlaylist({path});
  PlayTrack(0, true);
}
