// Recording of what plays: the R key, the scheduler and the window's shutdown
// start and stop an encoder on PlayerState.output_stream, the stream after
// tempo and effects, into a new file of the recording folder.
// User-interface thread only.
#pragma once

#include <ctime>
#include <string>

// Stops a running recording, else starts one.
void ToggleRecording();
// Stops a running recording; nothing otherwise.
void StopRecording();

// The template's named placeholders ("{year}", "{mois}", ...) replaced by
// their time codes; every other character passes unchanged.
std::wstring ExpandTemplatePlaceholders(const std::wstring& tmpl);

// File name (without folder) for a recording that starts now, in the format
// of Settings.Recording.Format.
std::wstring BuildRecordingFileName();
// The same for a given local time and extension (".wav", ".mp3", ...). The
// name never holds "/" or control characters and never starts with ".", so it
// stays a plain file inside the recording folder.
std::wstring BuildRecordingFileNameAt(const std::tm& when, const std::wstring& extension);
