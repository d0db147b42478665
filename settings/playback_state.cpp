#include "settings/playback_state.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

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

// N of a key "TrackN" (any case, N written as ToString writes it: no sign,
// no leading zero); -1 for any other key.
int TrackNumber(std::string_view key) {
  if (key.size() < 6 || key.size() > 11 || !StartsWithNoCase(key, "track")) return -1;
  const std::string_view digits = std::string_view(key).substr(5);
  if (digits.size() > 1 && digits.front() == '0') return -1;
  long long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxRestoredTracks ? static_cast<int>(n) : -1;
}

// Track0 .. Track<count-1> of the section's text, empty ones left out, read
// as the same number of ReadString calls would read them (the first key of
// a name wins, the value cut to 4095 UTF-16 units), but in one pass over the
// section in file order: a lookup per entry in an index of 100 000 keys
// spends its time in cache misses that grow with the list.
std::vector<std::wstring> ReadTrackEntries(std::string_view section, int count) {
  std::vector<std::wstring> slots(static_cast<std::size_t>(std::max(count, 0)));
  std::vector<bool> seen(slots.size(), false);
  profile::VisitSectionText(section, [&](const profile::EntryView& e) {
    if (!e.hasValue) return;
    const int n = TrackNumber(e.key);
    if (n < 0 || n >= count || seen[static_cast<std::size_t>(n)]) return;
    seen[static_cast<std::size_t>(n)] = true;
    std::wstring wide = PathToWide(e.value);  // a name that is not UTF-8 comes back as it was saved
    // A code point is at most two UTF-16 units: only long names are measured.
    if (wide.size() > 2047 && Utf16Length(wide) > 4095) wide = TruncateUtf16(wide, 4095);
    slots[static_cast<std::size_t>(n)] = std::move(wide);
  });
  std::vector<std::wstring> entries;
  entries.reserve(slots.size());
  for (std::wstring& s : slots)
    if (!s.empty()) entries.push_back(std::move(s));
  return entries;
}

// What the last session left, as read; the entries come from `section`
// (the [Playlist] text) once ReadEntries has run.
struct RememberedState : MessagePayload {
  int count = 0;
  int current = 0;
  std::string lastFile;
  std::string lastPosition;
  std::shared_ptr<const std::string> section;
  std::vector<std::wstring> entries;
};

// The small keys, and the section's text without reading its lines.
std::unique_ptr<RememberedState> ReadRememberedKeys() {
  const std::string& ini = GetIniPath();
  auto state = std::make_unique<RememberedState>();
  profile::Batch batch(ini);
  state->count = std::min(profile::ReadInt(ini, "State", "TrackCount", 0), kMaxRestoredTracks);
  state->current = profile::ReadInt(ini, "State", "CurrentTrack", 0);
  state->lastFile = profile::ReadString(ini, "State", "LastFile", "", 4096);
  state->lastPosition = profile::ReadString(ini, "State", "LastPosition", "0", 32);
  if (state->count > 0) state->section = profile::SectionText(ini, "Playlist");
  return state;
}

void ReadEntries(RememberedState& state) {
  if (state.section) state.entries = ReadTrackEntries(*state.section, state.count);
  state.section.reset();
}

// The playlist becomes the remembered one and its current item opens where it was.
void ApplyRememberedState(RememberedState& state) {
  std::wstring item;
  ReplacePlaylist(std::move(state.entries));
  if (!Playlist.empty()) {
    int current = state.current;
    if (current < 0 || current >= static_cast<int>(Playlist.size())) current = 0;
    PlayerState.current_index = current;
    item = Playlist[static_cast<std::size_t>(current)];
  } else {
    if (state.lastFile.empty()) return;
    ReplacePlaylist({PathToWide(state.lastFile)});
    PlayerState.current_index = 0;
    item = Playlist.front();
  }
  bool ok = false;
  const double position = ParseDecimalPrefix(state.lastPosition, &ok);
  // A network item opens later: the position is applied once it has.
  PlayFile(item, false, true, [seek = ok && position > 0, position](bool opened) {
    if (opened && seek && !PlayerState.live) SeekTo(position);
  });
}

void (*g_read_hook)() = nullptr;

}  // namespace

void SavePlaybackState() {
  const std::string& ini = GetIniPath();
  profile::Batch batch(ini);
  if (!Settings.Playback.RememberState) {
    profile::EmptySection(ini, "Playlist");
    Put("State", "LastFile", "");
    Put("State", "LastPosition", "0");
    Put("State", "TrackCount", "0");
    Put("State", "CurrentTrack", "0");
    return;
  }
  // Entries that cannot be stored (a line break in the name) are left out,
  // and the current index follows the entries that remain.
  // The section in one pass: a put per key costs more per entry the longer the list.
  int written = 0;
  int current = -1;
  profile::WriteSectionPairs(ini, "Playlist", [&](const profile::AddPair& add) {
    std::string key;
    for (std::size_t i = 0; i < Playlist.size(); ++i) {
      const std::string entry = WideToUtf8(Playlist[i]);
      if (!profile::IsWritableText(entry)) continue;
      if (static_cast<int>(i) == PlayerState.current_index) current = written;
      key = "Track" + std::to_string(written);
      add(key, entry);
      ++written;
    }
  });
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
  std::unique_ptr<RememberedState> state = ReadRememberedKeys();
  ReadEntries(*state);
  ApplyRememberedState(*state);
}

bool StartRestoringPlaybackState() {
  if (!Settings.Playback.RememberState) return false;
  std::unique_ptr<RememberedState> state = ReadRememberedKeys();
  auto read = [state = std::move(state), hook = g_read_hook]() mutable {
    ReadEntries(*state);
    if (hook) hook();
    PostMainMessage(MSG_PLAYBACK_STATE_READ, 0, std::move(state));
  };
  try {
    std::thread(std::move(read)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: read here rather than lose the playlist.
    read();
  }
  return true;
}

void OnPlaybackStateRead(LPARAM lParam) {
  RememberedState* state = PayloadOf<RememberedState>(lParam);
  // Files opened meanwhile (handed over, or a command) win over the last session.
  if (!state || !Playlist.empty()) return;
  ApplyRememberedState(*state);
}

void SetPlaybackStateReadHookForTesting(void (*hook)()) { g_read_hook = hook; }

void RecentFileCommand(int offset, LPARAM) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= RecentFiles.size()) return;
  const std::wstring path = RecentFiles[static_cast<std::size_t>(offset)];
  SaveCurrentResumePosition();
  ReplacePlaylist({path});
  PlayTrack(0, true);
}
