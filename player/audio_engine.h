// The audio engine: start and stop of the audio layer with its configuration
// and MIDI font (player/sound_font), the format add-ons and their report, the
// output devices (moving what plays across a switch) and the bitrate.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

// Starts the layer on the stored device, else the system default; false (after
// its error box) when no output works.
bool InitAudio();
// The stored buffer length and update period, for streams opened from now on.
void ApplyAudioBufferSettings();
void LoadPlugins();
// "Loaded: a, b\nFailed: c" with "(none)" for an empty list, in the active language.
std::wstring BuildLoadedPluginsReport();
// -1 for an empty name or no enabled device with exactly that name.
int FindDeviceByName(const std::wstring& name);
// Empty for 0 or less or an unknown number.
std::wstring GetDeviceName(int device);
// A device's name as shown and said: the sound layer's generic name for the
// system's default output in the active language, any other as it is.
std::wstring DeviceDisplayName(const std::wstring& name);

struct OutputDevice {
  int number = 0;  // the audio layer's device number, from 1
  std::wstring name;
  bool isDefault = false;
  bool operator==(const OutputDevice&) const = default;
};
// Every enabled output device, in the layer's order.
std::vector<OutputDevice> ListOutputDevices();
// Moves output to another device, reopening what played at its position and
// in its paused state. False when the new device does not start (the layer
// then runs on the system default when that works, and nothing is open).
bool SwitchAudioDevice(int device);
// Switches, stores and saves the device, and speaks the outcome.
void SelectAudioDevice(int device);

struct DeviceMenuItem {
  int command = 0;  // IDM_DEVICE_FIRST + the device number
  std::wstring label;
  bool checked = false;
};
// The items of the device menu: every enabled device, the one in use checked
// (the default device while none is stored).
std::vector<DeviceMenuItem> BuildDeviceMenuItems();
// Shows the items and returns the command chosen (0 for none). Installed by
// the window; without one the menu is not shown.
using DeviceMenuPopup = int (*)(const std::vector<DeviceMenuItem>& items);
void SetDeviceMenuPopup(DeviceMenuPopup popup);
// The device menu (command 237).
void ShowDeviceMenu();

// kbps of what plays: the layer's figure, else the one noted at open, else the
// stream's icy-br header; 0 when none is known.
int GetCurrentBitrate();
// Frees the tempo engine and both streams, then stops the layer.
void ShutdownAudio();
// Loads the media libraries (FFmpeg, SDL, FluidSynth) on the calling thread,
// any thread; a second caller waits for the first. InitAudio loads them
// itself when nobody did. False when FFmpeg is missing.
bool LoadAudioLibraries();
// The layer is started (by InitAudio, or by a test itself).
bool AudioStarted();
// The layer starts on first use, not with the window: whatever opens a
// stream calls RequireAudio first. It runs the starter the window installs
// (which waits for libraries still loading) when the layer is not up;
// without one it only says whether the layer is up.
bool RequireAudio();
void SetAudioStarter(bool (*starter)());
// The output stream plays (or waits for network data): its position moves.
bool OutputAdvancing();

// Command handlers.
void LoadedPluginsCommand(int offset, LPARAM lParam);
void DeviceMenuCommand(int offset, LPARAM lParam);
// IDM_DEVICE_FIRST + n: offset is the device number.
void SelectDeviceCommand(int offset, LPARAM lParam);
