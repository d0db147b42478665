// One playback engine as transport sees it. There are two tables of this
// shape: the audio engine's (player/) and the video engine's (video/, handed
// over through the video engine's ops). Which one answers is decided by the
// mode the last open set, so transport itself never asks which engine holds
// the item. A default table holds nothing: every member does nothing and
// answers false or 0, so a missing engine needs no test at each call.
// User-interface thread.
#pragma once

#include <string>

// What an engine reports of its item, for every observer (the status bar,
// the title, the desktop's media widgets): one call, whichever engine holds
// the item.
struct PlaybackReadings {
  bool open = false;  // an item is held
  double position = 0;
  double duration = 0;  // 0 when unknown (a live stream, nothing timed)
  bool playing = false;
  bool paused = false;
  // Neither playing nor paused but on its way: a stream whose buffer ran dry
  // waits for data, a video is still loading. Either plays on by itself.
  bool waiting = false;
  int bitrate_kbps = 0;  // 0 when unknown
  bool vbr = false;
  bool live = false;
  bool recording = false;
  // The engine's own name for the item (the video's media title); empty otherwise.
  std::wstring media_title;

  // Playing, or waiting to play on: what a media widget calls playing.
  bool active() const { return playing || waiting; }
};

struct PlaybackEngineOps {
  // Plays the item held from where it stands; false when none is held, so
  // the caller opens one.
  bool (*play)() = [] { return false; };
  // Pauses; false when nothing changed (nothing held, or a refusal already spoken).
  bool (*pause)() = [] { return false; };
  // Whether play/pause would pause now rather than play.
  bool (*playing)() = [] { return false; };
  // Stops; an engine that cannot keep a stopped item (a live stream, the
  // video) lets go of it.
  void (*stop)() = [] {};
  // Relative or absolute seek in seconds; true when the new position can be
  // read at once, so the status bar is worth refreshing now.
  bool (*seek)(double seconds, bool relative) = [](double, bool) { return false; };
  double (*position)() = [] { return 0.0; };
  double (*length)() = [] { return 0.0; };
  // The stored volume factor and mute state, applied to the engine's output.
  void (*setVolume)(float volume) = [](float) {};
  void (*setMute)(bool muted) = [](bool) {};
  PlaybackReadings (*readings)() = [] { return PlaybackReadings{}; };
  // Previous past a few seconds starts the item again, rather than going
  // back an entry.
  bool restartsOnPrevious = false;
};
