#include "library/bookmark_commands.h"

#include "app/speech_queue.h"
#include "library/database.h"
#include "player/player_state.h"
#include "player/transport.h"
#include "settings/translate.h"

void BookmarkAddCommand(int, LPARAM) {
  const int index = PlayerState.current_index;
  if (index < 0 || static_cast<std::size_t>(index) >= Playlist.size()) return;
  const double position = GetPlaybackPosition();
  if (Database::InsertBookmark(Playlist[static_cast<std::size_t>(index)], position) >= 0)
    SpeakString(TranslateUtf8("Bookmark added"), true);
}
