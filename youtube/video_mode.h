// Whether YouTube items play as video; stored in [YouTube] VideoMode.
#pragma once

void SetYouTubeVideoMode(bool on);
bool GetYouTubeVideoMode();
