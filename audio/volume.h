// The volume's one road: the curve from the stored factor to the gain, the
// choice between the output's volume attribute (legacy volume) and the
// effects chain's volume stage, and the one writer of the stored volume.
// User-interface thread; the volume stage reads the mirrors on the mixer thread.
#pragma once

// The gain a stored volume gives: the factor squared, so the keys' steps
// sound even; nothing while muted.
inline float VolumeGain(float volume, bool muted) { return muted ? 0.0f : volume * volume; }

// 4.0 (400 %) with amplification allowed, else 1.0.
float VolumeUpperBound();

// Volume and mute as they stand onto the output that plays: with legacy
// volume its attribute carries the gain; otherwise the attribute stays at
// unity and the chain's volume stage applies the mirrored values. Without an
// output only the mirrors change. This is the audio engine's volume and mute
// in its transport table; the video engine has its own there.
void ApplyVolume();

// Whether SetVolume speaks the new value ("Speak volume" decides then); the
// effect cycle says its own announcement instead.
enum class VolumeSpeech { Spoken, Quiet };

// The only writer of Settings.Playback.Volume: held within 0 and
// VolumeUpperBound(), stored, applied (the video engine in video mode, else
// ApplyVolume), spoken as "Volume 50%" when asked and "Speak volume" is on,
// and the status bar told.
void SetVolume(float factor, VolumeSpeech speech);
inline void SetVolume(float factor) { SetVolume(factor, VolumeSpeech::Spoken); }
