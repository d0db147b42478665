/*
 * Reads and writes per-file positions in the database through the tempo processor. Only items at
 * least RememberPosMinutes long take part, and a setting of 0 turns both reading and saving off.
 */
#include "player/resume_positions.h"

#include "audio/tempo_processor.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"

namespace {

// The processor of the open item, or null when nothing plays through one.
TempoProcessor* ActiveProcessor() {
  if (Settings.Playback.RememberPosMinutes == 0 || PlayerState.output_stream == 0) return nullptr;
  TempoProcessor* processor = GetTempoProcessor();
  return (processor && processor->IsActive()) ? processor : nullptr;
}

}  // namespace

double GetResumePosition(const std::wstring& path) {
  TempoProcessor* processor = ActiveProcessor();
  if (!processor) return 0;
  const double length = processor->GetLengthSeconds();
  // With 10 minutes, a 500 s item is under 600 s and always starts at 0; a 600 s item takes part.
  if (static_cast<double>(Settings.Playback.RememberPosMinutes) * 60.0 > length) return 0;
  const double saved = Database::GetSavedPosition(path);
  // A saved value outside the item's length, or 0, means the beginning.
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

void SaveCurrentResumePosition() {
  // Saves only while an output stream is open and the index names a playlist entry.
  if (PlayerState.output_stream && PlayerState.current_index >= 0 &&
      static_cast<std::size_t>(PlayerState.current_index) < Playlist.size())
    SaveResumePosition(Playlist[static_cast<std::size_t>(PlayerState.current_index)]);
}
