// The main window's title: "Tallowbrine", and with the setting on, " - " and
// what plays. A screen reader speaks it when the window gains the focus.
#pragma once

#include <string>

#include "player/info_texts.h"

struct WindowTitleInputs {
  bool show_title = true;
  bool video_mode = false;
  std::wstring video_media_title;
  bool entry_valid = false;
  std::wstring entry;
  TitleText title;  // of the current audio item
};

std::wstring BuildWindowTitle(const WindowTitleInputs& in);

// The window installs where the title goes; until then it is only kept.
using WindowTitleSink = void (*)(const std::wstring& title);
void SetWindowTitleSink(WindowTitleSink sink);

// Rebuilds the title from the player and hands it on when it changed.
void UpdateWindowTitle();
const std::wstring& CurrentWindowTitle();
