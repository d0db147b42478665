// Chapter steps act through the transport; kept apart from the readers so
// that those link without it.
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "player/chapters.h"
#include "player/transport.h"

namespace {

bool Apply(const ChapterStep& step) {
  if (!step.moved) return false;
  SeekTo(step.seek_to);
  if (step.announce >= 0) {
    SpeakWString(ChapterAnnouncement(GetChapters(), step.announce), true);
  } else if (step.beginning) {
    SpeakWString(Translate("Beginning"), true);
  }
  return true;
}

}  // namespace

bool NextChapter() {
  if (!HasChapters() || PlayerState.output_stream == 0) return false;
  return Apply(NextChapterStep(GetChapters(), GetPlaybackPosition()));
}

bool PreviousChapter() {
  if (!HasChapters() || PlayerState.output_stream == 0) return false;
  return Apply(PreviousChapterStep(GetChapters(), GetPlaybackPosition()));
}
