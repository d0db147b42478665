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
  // Said once the row is on the disk, so what was heard added survives any
  // end of the program; a failed insert (no database, a broken or locked
  // file) is said too: silence would read as success.
  Database::InsertBookmark(Playlist[static_cast<std::size_t>(index)], position, [](int id) {
    SpeakString(TranslateUtf8(id >= 0 ? "Bookmark added" : "Bookmark could not be saved"), true);
  });
}
