/*
 * Reads and writes the YouTube video-mode flag straight in Settings, nothing more.
 */
#include "youtube/video_mode.h"

#include "core/settings.h"

void SetYouTubeVideoMode(bool on) { Settings.YouTube.VideoMode = on; }
bool GetYouTubeVideoMode() { return Settings.YouTube.VideoMode; }
