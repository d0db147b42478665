// The status bar's three parts (time, volume, state) and the window title,
// rebuilt four times a second and after every transport change. Both only
// read the player; the texts are built from one reading so they are tested
// without a window.
#pragma once

#include <string>

#include "core/playback_engine.h"

struct StatusBarInputs {
  PlaybackReadings item;  // the engine's that holds the item
  // A video waiting to play reads "Stopped"; a stream waiting for data
  // shows no word at all.
  bool video_mode = false;
  bool video_shown = false;
  float volume = 1.0f;
};

struct StatusBarTexts {
  std::wstring time;
  std::wstring volume;
  std::wstring state;
};

StatusBarTexts BuildStatusBarTexts(const StatusBarInputs& in);
// The reading of the player now.
StatusBarInputs ReadStatusBarInputs();

// Rewrites the parts that changed; nothing while an item opens or a track
// change runs.
void UpdateStatusBar();
// The texts last set (tests, and the screen-reader name of the bar).
const StatusBarTexts& CurrentStatusBarTexts();

// The window title and the status bar follow playback from now on; called
// once at start-up.
void SubscribeTitleAndStatusBar();
