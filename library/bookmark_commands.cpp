#include "library/bookmark_commands.h"

#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "player/transport.h"

void BookmarkAddCommand(int, LPARAM) {
  const int index = PlayerState.current_index;
  if (index < 0 || static_cast<std::size_t>(index) >= Playlist.size()) return;
  const double position = GetPlaybackPosition();
  // A failed insert (no database, a broken or locked file) is said: silence
  // would read as success.
  const bool added = Database::InsertBookmark(Playlist[static_cast<std::size_t>(index)], position) >= 0;
  SpeakString(TranslateUtf8(added ? "Bookmark added" : "Bookmark could not be saved"), true);
}
