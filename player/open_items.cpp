#include "player/open_items.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/effects_chain.h"
#include "audio/tempo_processor.h"
#include "base/file_names.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/url_secrets.h"
#include "core/command_ids.h"
#include "core/media_extensions.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/video_engine_ops.h"
#include "platform/audiolib/bass.h"
#include "platform/audiolib/open_cancel.h"
#include "platform/audiolib/source_net.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "player/audio_engine.h"
#include "player/chapters.h"
#include "player/playback_engines.h"
#include "player/recording.h"
#include "player/resume_positions.h"
#include "player/sound_font.h"

namespace {


constexpr DWORD kFileFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr DWORD kMidiSincFlags = kFileFlags | BASS_MIDI_SINCINTER;
constexpr DWORD kUrlFlags = BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT;
constexpr DWORD kUrlBlockFlags = kUrlFlags | BASS_STREAM_BLOCK;

// Read by EndSyncProc on the audio layer's notification thread.
std::atomic<bool> g_auto_advance{true};
std::atomic<int> g_repeat_mode{0};

// A copy at once: Translate's result for a missing key lives in a buffer
// that the next miss overwrites, and texts here join several lookups.
std::wstring Text(const char* key) { return Translate(key); }

bool VideoEngineAvailable() {
  const VideoEngineOps& h = GetVideoEngineOps();
  return h.isAvailable && h.isAvailable();
}

void StopVideoIfHeld() {
  if (PlayerState.mode != kModeVideo) return;
  if (GetVideoEngineOps().stop) GetVideoEngineOps().stop();
}

// An audio open that fails after a video must not leave the player in video
// mode with nothing behind it.
void LeaveVideoModeAfterFailure() {
  if (PlayerState.mode != kModeVideo && !PlayerState.video_shown) return;
  PlayerState.mode = kModeNone;
  PlayerState.video_shown = false;
  if (GetVideoEngineOps().leaveVideoLayout) GetVideoEngineOps().leaveVideoLayout();
}

void NoteSource(HSTREAM source) {
  BASS_CHANNELINFO info{};
  PlayerState.source_rate = BASS_ChannelGetInfo(source, &info) && info.freq ? static_cast<float>(info.freq) : 44100.0f;
  PlayerState.tag_channel = source;
  float kbps = 0.0f;
  PlayerState.open_bitrate_kbps = BASS_ChannelGetAttribute(source, BASS_ATTRIB_BITRATE, &kbps) ? static_cast<int>(kbps) : 0;
}

// The engine sequence: type, fresh engine, tempo and pitch before Create.
HSTREAM CreateOutput(int type, HSTREAM source, bool applyTempo) {
  SetTempoEngineType(type);
  ReleaseTempoProcessor();
  TempoProcessor* engine = GetTempoProcessor();
  if (!engine) return 0;
  if (applyTempo) engine->SetTempo(Settings.Playback.Tempo);
  engine->SetPitch(Settings.Playback.Pitch);
  return engine->Create(source, PlayerState.source_rate);
}

// A network stream's end sync carries a mark: its end is first looked at
// (MSG_STREAM_ENDED) before the playlist moves on.
int g_network_mark = 0;
// The URL of the network stream opened last (user-interface thread).
std::wstring g_network_url;

void AttachEffectsAndEndSync(bool network = false) {
  ApplyEffects();
  SyncEndOfTrackSettings();
  PlayerState.end_sync = BASS_ChannelSetSync(PlayerState.output_stream, BASS_SYNC_END, 0, &EndSyncProc,
                                             network ? &g_network_mark : nullptr);
}

void FinishOpen(bool autoplay) {
  if (autoplay) BASS_ChannelPlay(PlayerState.output_stream, FALSE);
  SetHeldAtStart(!autoplay);
  const VideoEngineOps& h = GetVideoEngineOps();
  ReloadChapters(PlayerState.tag_channel);
  const bool leavingVideo = PlayerState.mode == kModeVideo || PlayerState.video_shown;
  PlayerState.mode = kModeAudio;
  PlayerState.video_shown = false;
  if (leavingVideo && h.leaveVideoLayout) h.leaveVideoLayout();
  PlayerState.opening = false;
  NotifyPlaybackEvent(PlaybackEvent::ItemChanged);
}

void FreeSource() {
  if (PlayerState.source_stream) BASS_StreamFree(PlayerState.source_stream);
  PlayerState.source_stream = 0;
  PlayerState.tag_channel = 0;
}

// Every item that does not open is written to the log with its cause, the
// silent ones of a playlist too: the user hears only the entry that plays.
void LogOpenFailure(const char* what, const std::wstring& item, const std::string& cause, bool silent) {
  LogLine("OPEN", std::string(what) + " \"" + WideToUtf8(item) + "\": " + cause +
                      (silent ? " (not shown: the playlist goes on)" : ""));
}

std::string WithCode(const std::wstring& reason, int code) {
  return WideToUtf8(reason) + " (code " + std::to_string(code) + ")";
}

// A retry cannot mend a refused connection, a missing resource or a bad certificate.
bool WorthRetrying(int code) { return code != BASS_ERROR_FILEOPEN && code != BASS_ERROR_SSL; }

}  // namespace

bool IsYouTubeAddress(const std::wstring& url) {
  const auto has = [&url](const std::wstring& part) { return url.find(part) != std::wstring::npos; };
  if (has(L"youtube.com/watch") || has(L"youtu.be/") || has(L"youtube.com/playlist")) return true;
  // The host table's addresses too, where tests point the site at loopback.
  const std::wstring site = Utf8ToWide(net::ServiceBase(net::Service::YouTubeSite));
  const std::wstring shortLink = Utf8ToWide(net::ServiceBase(net::Service::YouTubeShortLink));
  return url.rfind(site + L"/watch", 0) == 0 || url.rfind(site + L"/playlist", 0) == 0 ||
         url.rfind(shortLink + L"/", 0) == 0;
}

bool HasVideoExtension(const std::wstring& path) { return HasMediaUse(PathExtension(path), kMediaVideoEngine); }

bool IsMidiFile(const std::wstring& path) { return HasMediaUse(PathExtension(path), kMediaMidi); }

const char* FileOpenErrorKey(int code) {
  switch (code) {
    case BASS_ERROR_MEM: return "Out of memory.";
    case BASS_ERROR_FILEOPEN: return "Could not open the file.";
    case BASS_ERROR_FORMAT: return "Unsupported sample format.";
    case BASS_ERROR_NO3D: return "3D sound is not available.";
    case BASS_ERROR_FILEFORM: return "Unsupported file format.";
    case BASS_ERROR_CODEC: return "Required codec is not available.";
    default: return "Unknown error.";
  }
}

const char* UrlOpenErrorKey(int code) {
  switch (code) {
    case BASS_ERROR_FILEOPEN: return "Could not connect to URL.";
    case BASS_ERROR_FORMAT: return "Unsupported sample format.";
    case BASS_ERROR_SSL: return "SSL/HTTPS not supported.";
    case BASS_ERROR_NONET: return "No internet connection.";
    case BASS_ERROR_TIMEOUT: return "Connection timed out.";
    case BASS_ERROR_FILEFORM: return "Unsupported stream format.";
    case BASS_ERROR_CODEC: return "Required codec is not available.";
    default: return "Could not open stream.";
  }
}

std::wstring OpenFailureReason(bool url, int code, const OpenFailureCause& cause, bool translated) {
  const auto text = [translated](const char* key) { return translated ? std::wstring(Translate(key)) : Utf8ToWide(key); };
  if (cause.httpStatus > 0)
    return fmt::sprintf(text("The server answered with HTTP status %d."), static_cast<int>(cause.httpStatus));
  if (cause.notAudio) return text("Not an audio stream.");
  if (cause.certificate) return text("The server's certificate is not trusted.");
  if (cause.permissionDenied) return text("Could not open the file: permission denied.");
  return text(url ? UrlOpenErrorKey(code) : FileOpenErrorKey(code));
}

std::wstring FileOpenErrorText(const std::wstring& path, int code, const OpenFailureCause& cause) {
  return Text("Cannot play file:") + L"\n" + GetFileName(path) + L"\n\n" + OpenFailureReason(false, code, cause);
}

std::wstring UrlOpenErrorText(const std::wstring& url, int code, const OpenFailureCause& cause) {
  // Masked before the cut: a cut URL could keep a password whose "@" is gone.
  const std::wstring masked = MaskUrlSecrets(url);
  std::wstring shown = TruncateUtf16(masked, 100);
  if (shown.size() < masked.size()) shown += L"...";
  return Text("Cannot play URL:") + L"\n" + shown + L"\n\n" + Text("Error: ") + OpenFailureReason(true, code, cause) +
         L" (" + Text("code ") + std::to_wstring(code) + L")";
}

namespace {

// --- opens on a worker ----------------------------------------------------------
// A server may hold an open for its whole deadline, and FFmpeg may spend
// minutes on a file's tags; the user-interface thread must answer keys
// meanwhile, so the source is made on a worker and handed back in
// MSG_ITEM_OPENED. A local file's answer is waited for in place a short
// while first: nearly every file opens within it, and then the open ends
// within the call, as its callers expect. Only the last open asked for is
// finished: a result that comes for an older one is dropped, and its payload
// frees the stream.

struct ItemOpenResult : MessagePayload {
  ~ItemOpenResult() override {
    if (source) BASS_StreamFree(source);
  }
  std::uint64_t generation = 0;
  HSTREAM source = 0;
  int code = BASS_OK;
  OpenFailureCause cause;
};

// A local file's result while the user-interface thread waits for it in place.
struct OpenHandoff {
  std::mutex mu;
  std::condition_variable cv;
  bool waiting = true;  // false once the wait is over: the worker posts instead
  std::unique_ptr<ItemOpenResult> result;
};

struct PendingOpen {
  std::uint64_t generation = 0;
  std::wstring item;
  bool network = false;  // a URL, not a local file
  bool midiSinc = false;  // a MIDI file opened through the synthesizer with sinc interpolation
  bool silent = false;
  bool autoplay = true;
  OpenDone done;
  // Raised when the open is dropped: a local file's open gives up early.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// User-interface thread only.
std::optional<PendingOpen> g_pending;
std::uint64_t g_open_generation = 0;
int g_open_wait_in_place_ms = kOpenWaitInPlaceMs;

// Workers still running, so shutdown can wait for them once the audio layer
// has ended their opens. Never destroyed: a worker may outlive main.
struct Workers {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};
Workers& OpenWorkers() {
  static Workers* w = new Workers;
  return *w;
}

// The four tries: the AAC reader, then the general one, each in normal and
// then block mode; a failure no retry can mend ends them.
void CreateUrlSource(const std::string& utf8, ItemOpenResult& result) {
  // The failure's cause, read on this thread right after the call that failed.
  const auto failed = [&result] {
    result.code = BASS_ErrorGetCode();
    const audiolib::UrlOpenCause met = audiolib::LastUrlOpenCause();
    result.cause = OpenFailureCause{met.httpStatus, met.notAudio, met.certificate, false};
    return !WorthRetrying(result.code);
  };
  for (const DWORD flags : {kUrlFlags, kUrlBlockFlags}) {
    result.source = BASS_AAC_StreamCreateURL(utf8.c_str(), 0, flags, nullptr, nullptr);
    if (result.source || failed()) return;
    result.source = BASS_StreamCreateURL(utf8.c_str(), 0, flags, nullptr, nullptr);
    if (result.source || failed()) return;
  }
}

// By the table: MIDI with sinc interpolation through the synthesizer's own
// call, everything else (MIDI too) through the general one.
void CreateFileSource(const std::wstring& path, bool midiSinc, const std::atomic<bool>& cancel,
                      ItemOpenResult& result) {
  audiolib::SetThreadOpenCancel(&cancel);
  result.source = midiSinc ? BASS_MIDI_StreamCreateFile(FALSE, path.c_str(), 0, 0, kMidiSincFlags, 0)
                           : BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kFileFlags);
  audiolib::SetThreadOpenCancel(nullptr);
  if (result.source) return;
  result.code = BASS_ErrorGetCode();
  // The file is there, and this user may not read it.
  const std::string utf8 = WideToUtf8(path);
  result.cause.permissionDenied = result.code == BASS_ERROR_FILEOPEN && ::access(utf8.c_str(), F_OK) == 0 &&
                                  ::access(utf8.c_str(), R_OK) != 0 && errno == EACCES;
}

void OpenWorker(PendingOpen open, std::shared_ptr<OpenHandoff> handoff) {
  auto result = std::make_unique<ItemOpenResult>();
  result->generation = open.generation;
  if (open.network) {
    CreateUrlSource(WideToUtf8(open.item), *result);
  } else {
    CreateFileSource(open.item, open.midiSinc, *open.cancel, *result);
  }
  if (handoff) {
    std::lock_guard<std::mutex> lock(handoff->mu);
    if (handoff->waiting) {
      handoff->result = std::move(result);
      handoff->cv.notify_all();
    }
  }
  // Undelivered (no window any more), the payload frees the stream.
  if (result) PostMainMessage(MSG_ITEM_OPENED, static_cast<WPARAM>(open.generation), std::move(result));
  Workers& w = OpenWorkers();
  std::lock_guard<std::mutex> lock(w.mu);
  --w.running;
  w.cv.notify_all();
}

// The worker gets what it needs of the open (not its callback, which stays
// on this thread).
bool StartOpenWorker(const PendingOpen& open, std::shared_ptr<OpenHandoff> handoff) {
  Workers& w = OpenWorkers();
  {
    std::lock_guard<std::mutex> lock(w.mu);
    ++w.running;
  }
  PendingOpen copy{open.generation, open.item, open.network, open.midiSinc, open.silent, open.autoplay, nullptr, open.cancel};
  try {
    std::thread(&OpenWorker, std::move(copy), std::move(handoff)).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(w.mu);
    --w.running;
    return false;
  }
}

// The result when it came within the wait; null when the open goes on.
std::unique_ptr<ItemOpenResult> WaitInPlace(OpenHandoff& handoff) {
  std::unique_lock<std::mutex> lock(handoff.mu);
  const auto came = [&handoff] { return handoff.result != nullptr; };
  if (g_open_wait_in_place_ms < 0) {
    handoff.cv.wait(lock, came);
  } else {
    handoff.cv.wait_for(lock, std::chrono::milliseconds(g_open_wait_in_place_ms), came);
  }
  handoff.waiting = false;
  return std::move(handoff.result);
}

void DropPendingOpen() {
  if (g_pending) g_pending->cancel->store(true);
  g_pending.reset();
}

// An item whose source could not be made: logged, and said unless silent.
bool OpenFailed(const PendingOpen& open, bool url, int code, const OpenFailureCause& cause) {
  PlayerState.opening = false;
  LeaveVideoModeAfterFailure();
  LogOpenFailure(url ? "Cannot play URL" : "Cannot play file", open.item,
                 WithCode(OpenFailureReason(url, code, cause, false), code), open.silent);
  if (!open.silent)
    ShowMessage(url ? UrlOpenErrorText(open.item, code, cause) : FileOpenErrorText(open.item, code, cause),
                MessageIcon::Error);
  return false;
}

// The steps after the source was made (or was not): the engine, the
// notifications and the start; each failure is reported here unless silent.
bool FinishUrlOpen(const PendingOpen& open, HSTREAM source, int code, const OpenFailureCause& cause) {
  if (!source) return OpenFailed(open, true, code, cause);
  PlayerState.source_stream = source;
  NoteSource(source);
  PlayerState.meta_sync = BASS_ChannelSetSync(source, BASS_SYNC_META, 0, &MetaSyncProc, nullptr);

  const QWORD length = BASS_ChannelGetLength(source, BASS_POS_BYTE);
  PlayerState.live = length == 0 || length == static_cast<QWORD>(-1);
  PlayerState.output_stream = CreateOutput(kTempoEngineSoundTouch, source, !PlayerState.live);
  if (!PlayerState.output_stream) {
    FreeCurrentStreams();
    ReleaseTempoProcessor();
    PlayerState.opening = false;
    PlayerState.live = false;
    LeaveVideoModeAfterFailure();
    LogOpenFailure("Cannot play URL", open.item, "Failed to create tempo stream for URL.", open.silent);
    if (!open.silent) ShowMessage(Translate("Failed to create tempo stream for URL."), MessageIcon::Error);
    return false;
  }
  PlayerState.source_stream = 0;
  if (Settings.Playback.Rate != 1.0f && !PlayerState.live) {
    BASS_ChannelSetAttribute(PlayerState.output_stream, BASS_ATTRIB_FREQ, Settings.Playback.Rate * PlayerState.source_rate);
  }
  BASS_ChannelSetAttribute(PlayerState.output_stream, BASS_ATTRIB_BUFFER, 1.0f);
  g_network_url = open.item;
  AttachEffectsAndEndSync(true);
  if (!PlayerState.live) {
    PlayerState.download_sync = BASS_ChannelSetSync(PlayerState.tag_channel, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0,
                                                    &DownloadCompleteSyncProc, nullptr);
  }
  FinishOpen(open.autoplay);
  return true;
}

bool FinishFileOpen(const PendingOpen& open, HSTREAM source, int code, const OpenFailureCause& cause) {
  if (!source) return OpenFailed(open, false, code, cause);
  if (open.midiSinc) {
    const HSOUNDFONT font = GetDefaultSoundFont();
    if (font) {
      const BASS_MIDI_FONT entry{font, -1, 0};
      BASS_MIDI_StreamSetFonts(source, &entry, 1);
    }
  }
  PlayerState.source_stream = source;
  NoteSource(source);

  const int wanted = Settings.Advanced.TempoAlgorithm;
  PlayerState.output_stream = CreateOutput(wanted, source, true);
  if (!PlayerState.output_stream && GetTempoProcessor()->GetType() != kTempoEngineSoundTouch) {
    PlayerState.output_stream = CreateOutput(kTempoEngineSoundTouch, source, true);
  }
  if (!PlayerState.output_stream) {
    FreeSource();
    ReleaseTempoProcessor();
    PlayerState.opening = false;
    LeaveVideoModeAfterFailure();
    LogOpenFailure("Cannot play file", open.item, "Failed to create tempo stream.", open.silent);
    if (!open.silent) ShowMessage(Translate("Failed to create tempo stream."), MessageIcon::Error);
    return false;
  }
  if (GetTempoProcessor()->GetType() == kTempoEngineSoundTouch) PlayerState.source_stream = 0;
  if (Settings.Playback.Rate != 1.0f) {
    BASS_ChannelSetAttribute(PlayerState.output_stream, BASS_ATTRIB_FREQ, Settings.Playback.Rate * PlayerState.source_rate);
  }
  AttachEffectsAndEndSync();
  const double resume = GetResumePosition(open.item);
  if (resume > 0.0) GetTempoProcessor()->SetPositionSeconds(resume);
  FinishOpen(open.autoplay);
  return true;
}

bool Done(const OpenDone& done, bool opened) {
  if (done) done(opened);
  return opened;
}

}  // namespace

void FreeCurrentStreams() {
  DropPendingOpen();
  // The recording ends with the stream it taps; said now, not at the next R.
  StopRecording();
  if (PlayerState.output_stream) {
    if (PlayerState.end_sync) BASS_ChannelRemoveSync(PlayerState.output_stream, PlayerState.end_sync);
    RemoveAllEffects();
  }
  if (PlayerState.tag_channel) {
    if (PlayerState.meta_sync) BASS_ChannelRemoveSync(PlayerState.tag_channel, PlayerState.meta_sync);
    if (PlayerState.download_sync) BASS_ChannelRemoveSync(PlayerState.tag_channel, PlayerState.download_sync);
  }
  PlayerState.end_sync = PlayerState.meta_sync = PlayerState.download_sync = 0;
  if (PlayerState.output_stream) {
    BASS_ChannelStop(PlayerState.output_stream);
    BASS_StreamFree(PlayerState.output_stream);
    PlayerState.output_stream = 0;
  }
  FreeSource();
}

bool PlayFile(const std::wstring& path, bool silent, bool autoplay, OpenDone done) {
  RequireAudio();
  if (IsUrl(path)) return PlayUrl(path, silent, autoplay, std::move(done));
  const VideoEngineOps& h = GetVideoEngineOps();
  if (HasVideoExtension(path)) {
    if (VideoEngineAvailable() && h.playFile) {
      CancelPendingOpen();
      // The audio item must not play on under the video.
      if (PlayerState.mode != kModeVideo) FreeCurrentStreams();
      return Done(done, h.playFile(path));
    }
    std::wstring text = Text("Cannot play video file:") + L"\n" + GetFileName(path) + L"\n\n" +
                        Text("The video playback engine could not be loaded. Please reinstall Tallowbrine.");
    const std::wstring detail = h.loadError ? h.loadError() : std::wstring();
    if (!detail.empty()) text += L"\n\n(Technical detail: " + detail + L")";
    LogOpenFailure("Cannot play video file", path,
                   "the video playback engine could not be loaded" + (detail.empty() ? "" : ": " + WideToUtf8(detail)), false);
    ShowMessage(text, MessageIcon::Warning);
    return Done(done, false);
  }
  StopVideoIfHeld();
  PlayerState.opening = true;
  PlayerState.live = false;
  FreeCurrentStreams();

  PendingOpen open;
  open.generation = ++g_open_generation;
  open.item = path;
  open.midiSinc = IsMidiFile(path) && Settings.MIDI.SincInterp;
  open.silent = silent;
  open.autoplay = autoplay;
  open.done = std::move(done);
  const auto handoff = g_open_wait_in_place_ms != 0 ? std::make_shared<OpenHandoff>() : nullptr;
  if (!StartOpenWorker(open, handoff)) return Done(open.done, FinishFileOpen(open, 0, BASS_ERROR_MEM, {}));
  if (handoff) {
    if (const std::unique_ptr<ItemOpenResult> result = WaitInPlace(*handoff)) {
      return Done(open.done, FinishFileOpen(open, std::exchange(result->source, 0), result->code, result->cause));
    }
  }
  g_pending = std::move(open);
  return true;
}

bool PlayUrl(const std::wstring& url, bool silent, bool autoplay, OpenDone done) {
  RequireAudio();
  if (!IsHttpUrl(url)) {
    LogOpenFailure("Refused URL", url, "only http:// and https:// URLs are supported", false);
    ShowMessage(Translate("Only http:// and https:// URLs are supported."), MessageIcon::Warning);
    return Done(done, false);
  }
  const VideoEngineOps& h = GetVideoEngineOps();
  if (VideoEngineAvailable() && IsYouTubeAddress(url) && h.playUrl) {
    CancelPendingOpen();
    if (PlayerState.mode != kModeVideo) FreeCurrentStreams();
    return Done(done, h.playUrl(url));
  }
  StopVideoIfHeld();
  PlayerState.opening = true;
  FreeCurrentStreams();

  PendingOpen open;
  open.generation = ++g_open_generation;
  open.item = url;
  open.network = true;
  open.silent = silent;
  open.autoplay = autoplay;
  open.done = std::move(done);
  if (!StartOpenWorker(open, nullptr)) return Done(open.done, FinishUrlOpen(open, 0, BASS_ERROR_MEM, {}));
  g_pending = std::move(open);
  return true;
}

bool OpenPending() { return g_pending.has_value(); }

void CancelPendingOpen() {
  if (!g_pending) return;
  DropPendingOpen();
  PlayerState.opening = false;
}

void ItemOpenedMessage(WPARAM, LPARAM lParam) {
  ItemOpenResult* result = PayloadOf<ItemOpenResult>(lParam);
  // Replaced meanwhile: the payload frees the stream once the handler returns.
  if (!result || !g_pending || g_pending->generation != result->generation) return;
  const PendingOpen open = std::move(*g_pending);
  g_pending.reset();
  const HSTREAM source = std::exchange(result->source, 0);
  Done(open.done, open.network ? FinishUrlOpen(open, source, result->code, result->cause)
                           : FinishFileOpen(open, source, result->code, result->cause));
}

void SetOpenWaitForTesting(int ms) { g_open_wait_in_place_ms = ms; }

bool WaitForOpenWorkers(int ms) {
  Workers& w = OpenWorkers();
  std::unique_lock<std::mutex> lock(w.mu);
  return w.cv.wait_for(lock, std::chrono::milliseconds(ms), [&w] { return w.running == 0; });
}

void SyncEndOfTrackSettings() {
  g_auto_advance.store(Settings.Playback.AutoAdvance, std::memory_order_relaxed);
  g_repeat_mode.store(Settings.Playback.RepeatMode, std::memory_order_relaxed);
}

std::intptr_t EndOfTrackLParam() {
  const bool advance = g_auto_advance.load(std::memory_order_relaxed) || g_repeat_mode.load(std::memory_order_relaxed) != 0;
  return advance ? 0 : 1;
}

void EndSyncProc(std::uint32_t, std::uint32_t channel, std::uint32_t, void* user) {
  if (user == &g_network_mark) PostMainMessage(MSG_STREAM_ENDED, channel, 0);
  PostMainMessage(WM_COMMAND, IDM_PLAYBACK_NEXT, EndOfTrackLParam());
}

const char* StreamEndKey(bool live, int netFailure) {
  if (netFailure == BASS_ERROR_TIMEOUT) return "Stream ended: the server stopped sending";
  if (netFailure != BASS_OK) return "Stream ended: connection lost";
  return live ? "Stream ended" : nullptr;
}

void StreamEndedMessage(WPARAM wParam) {
  // An end that a newer item, Stop or shutdown overtook says nothing.
  if (wParam == 0 || static_cast<HSTREAM>(wParam) != PlayerState.output_stream) return;
  // A live stream has no end of its own; an item of known length ends early
  // only when its transfer broke. Its ordinary end says nothing.
  const char* key = StreamEndKey(PlayerState.live, TB_StreamNetFailure(PlayerState.tag_channel));
  if (!key) return;
  LogLine("STREAM", "Stream ended \"" + WideToUtf8(g_network_url) + "\": " + key);
  SpeakWString(Translate(key), true);
}

void MetaSyncProc(std::uint32_t, std::uint32_t, std::uint32_t, void*) { PostMainMessage(MSG_STREAM_META_CHANGED); }

void DownloadCompleteSyncProc(std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  PostMainMessage(MSG_STREAM_DOWNLOADED);
}
