// Whether YouTube items play as video: Settings.YouTube.VideoMode, stored in
// [YouTube] VideoMode. User-interface thread.
#pragma once

void SetYouTubeVideoMode(bool on);
bool GetYouTubeVideoMode();
