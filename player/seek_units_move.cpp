// The seek keys act through the transport; kept apart from the unit logic so
// that logic links without it.
#include "player/chapters.h"
#include "player/seek_units.h"
#include "player/transport.h"

void SeekByCurrentUnit(int direction) {
  const SeekAction action = SeekActionFor(direction);
  switch (action.kind) {
    case SeekAction::Chapter:
      if (direction < 0) {
        PreviousChapter();
      } else {
        NextChapter();
      }
      break;
    case SeekAction::Tracks:
      SkipTracks(static_cast<int>(action.amount));
      break;
    case SeekAction::Seconds:
      SeekRelative(action.amount);
      break;
    case SeekAction::None:
      break;
  }
}
