// The program's audio library: the BASS-style operations its callers use,
// implemented on FFmpeg (soxr through libswresample for rates), SDL2, FluidSynth,
// SoundTouch and TagLib.
//
// Conventions kept from the interface the callers were written against:
// - every object (stream, sync, DSP, effect, encoder, font, plug-in) is a
//   32-bit handle: slot index plus a generation, so a freed handle never
//   reaches a newer object; a failing call returns 0 / FALSE / -1 and leaves
//   its code for BASS_ErrorGetCode() on the calling thread;
// - samples are 32-bit float; a byte count is frames x channels x 4;
// - with BASS_UNICODE a file name (and an encoder's option text) is a
//   `const wchar_t*`, otherwise UTF-8 `const char*`.
//
// Threads: stream procedures, DSP callbacks and effects run on the mixer
// thread (or on the thread that calls BASS_ChannelGetData on a decoding
// stream); sync procedures run on the notification thread. Never on the SDL
// callback. BASS_StreamFree, BASS_ChannelRemoveDSP/RemoveFX/RemoveSync and
// BASS_Free wait for a callback of that object running on another thread, so
// after they return no such callback runs; called from inside a callback of
// the same stream they do not wait (freeing is then finished when the
// callback returns). Do not call them while holding a lock that one of the
// stream's callbacks takes.
#pragma once

#include <cstdint>

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
typedef uint32_t HSTREAM;
typedef uint32_t HSYNC;
typedef uint32_t HDSP;
typedef uint32_t HFX;
typedef uint32_t HENCODE;
typedef uint32_t HPLUGIN;
typedef uint32_t HSOUNDFONT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Error codes.
enum : int {
  BASS_OK = 0,
  BASS_ERROR_MEM = 1,
  BASS_ERROR_FILEOPEN = 2,
  BASS_ERROR_DRIVER = 3,
  BASS_ERROR_HANDLE = 5,
  BASS_ERROR_FORMAT = 6,
  BASS_ERROR_POSITION = 7,
  BASS_ERROR_INIT = 8,
  BASS_ERROR_START = 9,
  BASS_ERROR_SSL = 10,
  BASS_ERROR_ALREADY = 14,
  BASS_ERROR_NOTAUDIO = 17,
  BASS_ERROR_NOCHAN = 18,
  BASS_ERROR_ILLTYPE = 19,
  BASS_ERROR_ILLPARAM = 20,
  BASS_ERROR_NO3D = 21,
  BASS_ERROR_DEVICE = 23,
  BASS_ERROR_NOPLAY = 24,
  BASS_ERROR_FREQ = 25,
  BASS_ERROR_NOTFILE = 27,
  BASS_ERROR_EMPTY = 31,
  BASS_ERROR_NONET = 32,
  BASS_ERROR_CREATE = 33,
  BASS_ERROR_NOFX = 34,
  BASS_ERROR_NOTAVAIL = 37,
  BASS_ERROR_DECODE = 38,
  BASS_ERROR_TIMEOUT = 40,
  BASS_ERROR_FILEFORM = 41,
  BASS_ERROR_CODEC = 44,
  BASS_ERROR_ENDED = 45,
  BASS_ERROR_BUSY = 46,
  BASS_ERROR_PROTOCOL = 48,
  BASS_ERROR_DENIED = 49,
  BASS_ERROR_UNKNOWN = -1,
};

// Configuration options.
enum : DWORD {
  BASS_CONFIG_BUFFER = 0,        // playback buffer, ms (default 500)
  BASS_CONFIG_UPDATEPERIOD = 1,  // mixer period, ms (default 100)
  BASS_CONFIG_CURVE_VOL = 7,     // 0 linear, 1 logarithmic (see BASS_ATTRIB_VOL)
  BASS_CONFIG_NET_TIMEOUT = 11,  // ms (kept for network streams)
  BASS_CONFIG_NET_BUFFER = 12,   // ms
  BASS_CONFIG_NET_PREBUF = 15,   // percent of the network buffer
  BASS_CONFIG_NET_AGENT = 16,    // pointer option: user agent text
  BASS_CONFIG_SRC = 43,  // FREQ resampler: 0 linear, 1 sinc (default), 2 better sinc, 3 best sinc
  BASS_CONFIG_MIDI_VOICES = 0x10401,
  // The layer's own options.
  // 1: the no-sound device (0) runs as fast as the mixer can go (benchmarks).
  TB_CONFIG_NOSOUND_UNPACED = 0x7B000001,
  // Pointer option: replaces the SDL device list by fake devices (tests).
  // Names separated by '\n'; a leading '*' marks the default device. Each
  // fake device plays like the no-sound device. nullptr restores SDL's list.
  TB_CONFIG_FAKE_DEVICES = 0x7B000002,
  // Milliseconds of silence after which the output device is closed (default
  // 2000); it opens again at the next play.
  TB_CONFIG_IDLE_CLOSE_MS = 0x7B000003,
};

// Stream and sample flags.
enum : DWORD {
  BASS_SAMPLE_8BITS = 1,
  BASS_SAMPLE_MONO = 2,
  BASS_SAMPLE_LOOP = 4,
  BASS_SAMPLE_FLOAT = 0x100,
  BASS_STREAM_PRESCAN = 0x20000,
  BASS_STREAM_AUTOFREE = 0x40000,
  BASS_STREAM_BLOCK = 0x100000,
  BASS_STREAM_DECODE = 0x200000,
  BASS_STREAM_STATUS = 0x800000,
  BASS_MIDI_SINCINTER = 0x800000,  // MIDI streams: best interpolation
  BASS_FX_FREESOURCE = 0x10000,    // tempo stream frees its source with itself
  BASS_UNICODE = 0x80000000u,
};

// Original resolution flag in BASS_CHANNELINFO.origres.
enum : DWORD { BASS_ORIGRES_FLOAT = 0x10000 };

// Channel types (BASS_CHANNELINFO.ctype).
enum : DWORD {
  BASS_CTYPE_STREAM = 0x10000,
  BASS_CTYPE_STREAM_VORBIS = 0x10002,
  BASS_CTYPE_STREAM_MP1 = 0x10003,
  BASS_CTYPE_STREAM_MP2 = 0x10004,
  BASS_CTYPE_STREAM_MP3 = 0x10005,
  BASS_CTYPE_STREAM_AIFF = 0x10006,
  BASS_CTYPE_STREAM_WMA = 0x10300,
  BASS_CTYPE_STREAM_WV = 0x10500,
  BASS_CTYPE_STREAM_APE = 0x10700,
  BASS_CTYPE_STREAM_FLAC = 0x10900,
  BASS_CTYPE_STREAM_AAC = 0x10b00,
  BASS_CTYPE_STREAM_MP4 = 0x10b01,
  BASS_CTYPE_STREAM_MIDI = 0x10d00,
  BASS_CTYPE_STREAM_ALAC = 0x10e00,
  BASS_CTYPE_STREAM_OPUS = 0x11200,
  BASS_CTYPE_STREAM_DSD = 0x11700,
  BASS_CTYPE_STREAM_WAV = 0x40000,
  BASS_CTYPE_MUSIC_MOD = 0x20000,
  BASS_CTYPE_STREAM_TEMPO = 0x1f200,
};

// Position modes.
enum : DWORD {
  BASS_POS_BYTE = 0,
  BASS_POS_FLUSH = 0x1000000,  // SetPosition: drop what is buffered for playback
};

// BASS_ChannelIsActive results.
enum : DWORD {
  BASS_ACTIVE_STOPPED = 0,
  BASS_ACTIVE_PLAYING = 1,
  BASS_ACTIVE_STALLED = 2,
  BASS_ACTIVE_PAUSED = 3,
};

// Channel attributes.
enum : DWORD {
  BASS_ATTRIB_FREQ = 1,     // playback sample rate, Hz (0 = the stream's own)
  // 0 silent, 1 full. With BASS_CONFIG_CURVE_VOL 1 the range below 1 is
  // logarithmic over 60 dB (gain = 10^(3 (v - 1))); above 1 the value is a
  // plain factor (volume squared reaches 16); the output clamps to [-1, 1].
  BASS_ATTRIB_VOL = 2,
  BASS_ATTRIB_VBR = 6,      // read only: 1 when the source has a variable bitrate
  BASS_ATTRIB_BITRATE = 12, // read only: kbps
  // Kept per channel; the output has one ring whose length is BASS_CONFIG_BUFFER.
  BASS_ATTRIB_BUFFER = 13,
  BASS_ATTRIB_TEMPO = 0x10000,        // percent, -95 to 5000
  BASS_ATTRIB_TEMPO_PITCH = 0x10001,  // semitones, -60 to 60
  BASS_ATTRIB_TEMPO_FREQ = 0x10002,   // Hz: rate change of the tempo stream
  BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER = 0x10010,
  BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH = 0x10011,
  BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO = 0x10012,
  BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS = 0x10013,
  BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS = 0x10014,
  BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS = 0x10015,
  BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK = 0x10016,
};

// BASS_ChannelGetData flags.
enum : DWORD {
  BASS_DATA_AVAILABLE = 0,
  BASS_DATA_FLOAT = 0x40000000,
};

// Sync types.
enum : DWORD {
  BASS_SYNC_END = 2,
  BASS_SYNC_META = 4,
  BASS_SYNC_DOWNLOAD = 7,
  BASS_SYNC_ONETIME = 0x80000000u,
};

// Stream procedure result flag and length.
enum : DWORD { BASS_STREAMPROC_END = 0x80000000u };

// Tag kinds. ID3V2 is the raw block from its "ID3" header, ID3 the 128-byte
// record; the others are key=value lists (NUL-separated, ending with an empty
// string): OGG holds every Vorbis comment as stored (CHAPTERnnn included), APE,
// MP4, WMA and RIFF_INFO use the common names TITLE, ARTIST, ALBUM, DATE,
// TRACKNUMBER, GENRE, COMMENT. The pointer stays valid while the channel exists.
enum : DWORD {
  BASS_TAG_ID3 = 0,
  BASS_TAG_ID3V2 = 1,
  BASS_TAG_OGG = 2,
  BASS_TAG_HTTP = 3,
  BASS_TAG_ICY = 4,
  BASS_TAG_META = 5,
  BASS_TAG_APE = 6,
  BASS_TAG_MP4 = 7,
  BASS_TAG_WMA = 8,
  BASS_TAG_MF = 13,
  BASS_TAG_RIFF_INFO = 0x100,
};

// Device flags.
enum : DWORD {
  BASS_DEVICE_ENABLED = 1,
  BASS_DEVICE_DEFAULT = 2,
  BASS_DEVICE_INIT = 4,
};

// Effect types.
enum : DWORD {
  BASS_FX_DX8_CHORUS = 0,
  BASS_FX_DX8_COMPRESSOR = 1,
  BASS_FX_DX8_DISTORTION = 2,
  BASS_FX_DX8_ECHO = 3,
  BASS_FX_DX8_FLANGER = 4,
  BASS_FX_DX8_GARGLE = 5,
  BASS_FX_DX8_I3DL2REVERB = 6,
  BASS_FX_DX8_PARAMEQ = 7,
  BASS_FX_DX8_REVERB = 8,
  BASS_FX_BFX_VOLUME = 0x10003,
  BASS_FX_BFX_PEAKEQ = 0x10004,
  BASS_FX_BFX_COMPRESSOR2 = 0x10011,
  BASS_FX_BFX_ECHO4 = 0x10014,
  BASS_FX_BFX_FREEVERB = 0x10016,
  // The program's own engines (centre cancel, convolution reverb, 3D audio).
  // They sit in effect slots so that a seek resets them like the others; they
  // read their values themselves, so their parameter structure is unused.
  BASS_FX_TB_CENTERCANCEL = 0x7B000001,
  BASS_FX_TB_CONVOLUTION = 0x7B000002,
  BASS_FX_TB_SPATIAL = 0x7B000003,
};

enum : int { BASS_BFX_CHANALL = -1 };

// Encoder flags.
enum : DWORD {
  BASS_ENCODE_FP_16BIT = 4,   // 16-bit integer samples in the file
  BASS_ENCODE_FP_24BIT = 6,
  BASS_ENCODE_AUTOFREE = 0x40000,  // the encoder ends with its channel
};

// Where encoders take a channel's frames: after the DSPs and effects of this
// priority and above, before those below it. A stage below it (the volume)
// shapes what is heard and leaves what is recorded alone.
enum : int { TB_ENCODE_TAP_PRIORITY = -1000 };

struct BASS_CHANNELINFO {
  DWORD freq;     // the stream's own sample rate (not the FREQ attribute)
  DWORD chans;
  DWORD flags;    // BASS_SAMPLE_FLOAT, BASS_STREAM_DECODE, ...
  DWORD ctype;
  DWORD origres;  // the source's sample resolution in bits (0 for lossy), | BASS_ORIGRES_FLOAT
  HPLUGIN plugin;
  DWORD sample;
  const char* filename;  // UTF-8 path, or nullptr
};

struct BASS_DEVICEINFO {
  const char* name;    // UTF-8
  const char* driver;
  DWORD flags;
};

struct BASS_MIDI_FONT {
  HSOUNDFONT font;
  int preset;
  int bank;
};

// Effect parameter structures.
struct BASS_DX8_REVERB {
  float fInGain;
  float fReverbMix;
  float fReverbTime;
  float fHighFreqRTRatio;
};

struct BASS_DX8_I3DL2REVERB {
  int lRoom;
  int lRoomHF;
  float flRoomRolloffFactor;
  float flDecayTime;
  float flDecayHFRatio;
  int lReflections;
  float flReflectionsDelay;
  int lReverb;
  float flReverbDelay;
  float flDiffusion;
  float flDensity;
  float flHFReference;
};

struct BASS_BFX_FREEVERB {
  float fDryMix;
  float fWetMix;
  float fRoomSize;
  float fDamp;
  float fWidth;
  DWORD lMode;
  int lChannel;
};

struct BASS_BFX_ECHO4 {
  float fDryMix;
  float fWetMix;
  float fFeedback;
  float fDelay;
  BOOL bStereo;
  int lChannel;
};

struct BASS_BFX_VOLUME {
  int lChannel;
  float fVolume;
};

struct BASS_BFX_PEAKEQ {
  int lBand;
  float fBandwidth;
  float fQ;
  float fCenter;
  float fGain;
  int lChannel;
};

struct BASS_BFX_COMPRESSOR2 {
  float fGain;
  float fThreshold;
  float fRatio;
  float fAttack;
  float fRelease;
  int lChannel;
};

typedef DWORD(STREAMPROC)(HSTREAM handle, void* buffer, DWORD length, void* user);
typedef void(DSPPROC)(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);
typedef void(DOWNLOADPROC)(const void* buffer, DWORD length, void* user);

// Library.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free();
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);
const void* BASS_GetConfigPtr(DWORD option);
// Device 0 is "No sound"; 1.. are the output devices; FALSE past the last one.
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
// Current device number (-1 when not initialised).
DWORD BASS_GetDevice();
// An add-on name stands for a format family ("bassflac.so", "bassflac.dll",
// a path ending in one of those, ...); it loads when that family's decoders
// are present. 0 with BASS_ERROR_FILEOPEN for an unknown name, BASS_ERROR_FORMAT
// when the family's decoders are missing.
HPLUGIN BASS_PluginLoad(const void* file, DWORD flags);
int BASS_ErrorGetCode();
// The layer's own: loads FFmpeg, SDL and FluidSynth now (BASS_Init does it
// itself when nobody did before). Any thread; a second caller waits for the
// first. FALSE when FFmpeg is missing; the reason is in the log.
BOOL TB_LoadMediaLibraries();
// The layer's own: why the last BASS_Init of a sound device found no output,
// for the user and the log: the sound drivers it tried (SDL's names, joined
// by ", ") and what the last one said. FALSE (both empty) when the last init
// did not fail for want of an output.
BOOL TB_GetOutputFailure(const char** drivers, const char** reason);
// The layer's own: why a network stream's transfer ended before its end (a
// BASS error code: BASS_ERROR_TIMEOUT for a server gone quiet, another for a
// broken connection); BASS_OK when it has not failed, or for any other
// channel. A server that closes a live stream cleanly has not failed.
int TB_StreamNetFailure(DWORD handle);

// Streams.
// Local files only (mem must be FALSE): decoded by FFmpeg (MIDI files through
// FluidSynth with the default fonts), always as float. Errors: FILEOPEN (no
// such file), FILEFORM (not an audio format here), CODEC (no decoder), FORMAT.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
// Network streams (http:// and https:// only; the AAC variant is the same
// call; a ".m3u8" path opens as an HLS playlist). The request carries the
// NET_AGENT text and "Icy-MetaData: 1"; the NET_TIMEOUT time bounds
// connecting and every silence of the server. An item with a Content-Length
// is kept and seeks (far past what has arrived only when the server takes
// byte ranges: it is asked again from there), and fires BASS_SYNC_DOWNLOAD
// once when the body has arrived from its first byte to its last (at once
// when the sync is set after that); without one, or with BASS_STREAM_BLOCK, the length is unknown (-1)
// and nothing seeks. Tags: BASS_TAG_HTTP (status line and headers),
// BASS_TAG_ICY (the same, for ICY servers), BASS_TAG_META (the last ICY
// metadata text; BASS_SYNC_META fires for every block that carries text),
// BASS_TAG_ID3V2 once the tag at the start has arrived, BASS_TAG_ID3 once a
// kept item is complete. Errors: SSL, TIMEOUT, NONET (host not found),
// FILEOPEN (no connection, HTTP error status, refused redirect, not http),
// FILEFORM (not an HTTP answer, or not audio), CODEC. offset and proc are
// not used.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
HSTREAM BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
// A stream's syncs, DSPs, effects and encoders go with it; a tempo stream made
// with BASS_FX_FREESOURCE frees its source too.
BOOL BASS_StreamFree(HSTREAM handle);

// MIDI.
HSTREAM BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                                   DWORD freq);
HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags);
BOOL BASS_MIDI_FontFree(HSOUNDFONT handle);
// handle 0 sets the default fonts of every MIDI stream opened later.
BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count);

// Channels.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
// A custom stream (BASS_StreamCreate) takes only position 0, which resets
// it: what it has made and not yet played is dropped and its position starts
// again at 0; it is neither started nor paused. Its procedure's owner moves
// its own source.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
// Decoding streams only; length in bytes, with BASS_DATA_FLOAT. -1 at the end
// (BASS_ERROR_ENDED).
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);

// Notifications.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);

// DSP and effects: higher priority runs first; equal priorities in the order
// they were set; a DSP call carries at most 4096 frames.
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL BASS_FXSetParameters(HFX handle, const void* params);
BOOL BASS_FXGetParameters(HFX handle, void* params);

// Tempo.
HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags);
DWORD BASS_FX_TempoGetSource(HSTREAM chan);

// Encoders: the file must not exist (BASS_ERROR_CREATE otherwise).
HENCODE BASS_Encode_StartPCMFile(DWORD handle, DWORD flags, const void* filename);
HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename);
HENCODE BASS_Encode_OGG_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename);
HENCODE BASS_Encode_FLAC_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename);
// handle: an encoder, or a channel (stops all its encoders).
BOOL BASS_Encode_Stop(DWORD handle);
