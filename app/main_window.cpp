#include "app/main_window.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <thread>

#include "app/command_table.h"
#include "app/handoff.h"
#include "app/shell_commands.h"
#include "audio/convolution_reverb.h"
#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "base/html_text.h"
#include "base/log.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/database.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/program_folder.h"
#include "core/save_check.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "library/clipboard_items.h"
#include "library/folder_scan.h"
#include "library/scheduler.h"
#include "online/download_manager.h"
#include "platform/desktop/default_app.h"
#include "platform/desktop/exit_deadline.h"
#include "platform/desktop/process.h"
#include "platform/desktop/profile.h"
#include "platform/desktop/single_instance.h"
#include "player/audio_engine.h"
#include "player/info_commands.h"
#include "player/open_items.h"
#include "player/playback_engines.h"
#include "player/recording.h"
#include "player/resume_positions.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "settings/effect_state.h"
#include "settings/file_types.h"
#include "settings/hotkeys.h"
#include "settings/playback_state.h"
#include "settings/tray.h"
#include "video/video_engine.h"
#include "settings/text_viewer.h"
#include "update/update_check.h"
#include "youtube/youtube_dialog.h"
#include "youtube/youtube_playback.h"
#include "youtube/ytdlp_update.h"

namespace {

CommandObserver g_command_observer = nullptr;
// A close asked for while the window is still being created (a signal during
// a start-up box) waits until creation is over.
bool g_creating = false;
bool g_close_pending = false;
bool g_cursor_hidden = false;
// What cannot be saved in this session, said once with the first item.
std::wstring g_save_warning;
// The settings' part of it was said at start: a failed save says it no more.
bool g_settings_unsaved_said = false;

// --- shutdown ---------------------------------------------------------------

void OnPlaybackEventForRefresh(PlaybackEvent);
bool g_status_refresh_on = false;  // the position refresh timer runs
bool g_window_shown = true;        // nobody reads a hidden window's status bar
void StopAudio();

void KillWindowTimers() {
  UnsubscribePlaybackEvents(&OnPlaybackEventForRefresh);
  g_status_refresh_on = false;
  KillMainTimer(TIMER_STATUS_REFRESH);
  KillMainTimer(TIMER_SCHEDULE_CHECK);
  KillMainTimer(TIMER_SCHEDULE_STOP);
  KillMainTimer(TIMER_SCHEDULE_TURN);
}
void CloseDatabase() { Database::Close(); }
void EndChildProcesses() {
  const int ended = KillRunningProcesses();
  if (ended > 0) LogLine("EXIT", "Ended " + std::to_string(ended) + " child process(es)");
}
// Workers are joined before the libraries they use are torn down.
void CancelDownloads() { GetDownloadManager().CancelAllAndWait(); }
void QuitLoop() {
  if (GetShellOps().quit) GetShellOps().quit(0);
}

const ShutdownStep kShutdownSteps[] = {
    {"KillTimer", &KillWindowTimers},
    {"RemoveTrayIcon", &RemoveTrayIcon},
    {"UnregisterGlobalHotkeys", &UnregisterGlobalHotkeys},
    {"StopRecording", &StopRecording},
    {"SaveResumePosition", &SaveCurrentResumePosition},
    {"SavePlaybackState", &SavePlaybackState},
    {"SaveSettings", &SaveSettings},
    {"ResetYouTubeState", &ResetYouTubeState},
    // yt-dlp runs (the cache fill, a download, the tool's update) and what
    // the player's hook started: nothing below waits for a tool.
    {"KillRunningProcesses", &EndChildProcesses},
    {"DownloadManager::CancelAllAndWait", &CancelDownloads},
    {"Database::Close", &CloseDatabase},
    {"ShutdownVideoEngine", &ShutdownVideoEngine},
    {"ShutdownLogger", &ShutdownLogger},
    {"ShutdownAudio", &StopAudio},
    {"ShutdownSpeechQueue", &ShutdownSpeechQueue},
    {"PostQuitMessage", &QuitLoop},
};

const ShutdownStep* g_steps = kShutdownSteps;
void (*g_shutdown_start)() = nullptr;
std::size_t g_step_count = sizeof(kShutdownSteps) / sizeof(kShutdownSteps[0]);

void OnDestroy() {
  // However the window closes (Quit, the close box, a signal), the process
  // ends within the deadline whatever a step below waits for.
  if (g_shutdown_start) g_shutdown_start();
  // Its outcome would open a box with the window gone.
  StopUpdateCheck();
  for (std::size_t i = 0; i < g_step_count; ++i) {
    NoteExitStep(g_steps[i].name);
    if (g_steps[i].run) g_steps[i].run();
  }
  SetMainReceiver(nullptr);
}

// --- the audio engine's start -------------------------------------------------

// FFmpeg, SDL and FluidSynth are a hundred libraries (20 MB resident) that
// an idle window does not need: they load on first use. Where a use is
// coming (files to play at start, a remembered session, files handed over,
// the first command) they load on a thread of their own meanwhile; the
// engine starts once they are in, or as soon as something needs it (a
// track, a device switch, a due scheduled event), waiting for them then.
std::thread* g_audio_loader = nullptr;  // never destroyed: a test may end without the shutdown
bool g_audio_loading = false;           // the loader was started for this window
bool g_audio_tried = false;
bool g_audio_up = false;

void JoinAudioLoader() {
  if (g_audio_loader && g_audio_loader->joinable()) g_audio_loader->join();
}

void StartLoadingAudio() {
  if (g_audio_loading || g_audio_tried) return;
  g_audio_loading = true;
  JoinAudioLoader();
  delete g_audio_loader;
  g_audio_loader = new std::thread([] {
    LoadAudioLibraries();
    PostMainMessage(MSG_AUDIO_LIBRARIES_LOADED, 0, 0);  // wParam 0: loaded
  });
}

// Waits for the libraries when they are still loading; a failure has shown
// its box (InitAudio's) and is not tried again.
bool EnsureAudio() {
  if (g_audio_tried) return g_audio_up;
  g_audio_tried = true;
  g_audio_up = AudioStarted() || InitAudio();  // a test may have started it itself
  // The stored impulse response is decoded by the audio layer, so only now,
  // still before the first item plays.
  if (g_audio_up) LoadStoredImpulseResponse();
  return g_audio_up;
}

void StopAudio() {
  JoinAudioLoader();
  ShutdownAudio();
}

// --- the position refresh ----------------------------------------------------

// It runs only while the position moves: an idle program has nothing to
// refresh and sleeps. A video counts from its load until it is paused (its
// playing flag arrives later from the engine's thread).

bool PositionMoves() {
  if (PlayerState.mode == kModeVideo) return !CurrentPlaybackEngine().readings().paused;
  return OutputAdvancing();
}

void SyncStatusRefresh() {
  const bool moves = g_window_shown && PositionMoves();
  if (moves == g_status_refresh_on) return;
  g_status_refresh_on = moves;
  if (moves)
    SetMainTimer(TIMER_STATUS_REFRESH, 250);
  else
    KillMainTimer(TIMER_STATUS_REFRESH);
}

void OnPlaybackEventForRefresh(PlaybackEvent) { SyncStatusRefresh(); }

// --- creation ----------------------------------------------------------------

void ReceiveHandoffRecord(std::uint32_t kind, const std::string& bytes) { ForwardHandoffRecord(kind, bytes); }

bool CreateSteps();

bool OnCreate() {
  g_creating = true;
  const bool created = CreateSteps();
  g_creating = false;
  return created;
}

bool CreateSteps() {
  // Later starts hand their files to this window from now on. Only the lock
  // holder listens; a second full instance (multiple instances allowed) does not.
  if (instance::AcquireInstanceLock() == instance::LockResult::Acquired) {
    std::string error;
    if (!instance::StartListening(&ReceiveHandoffRecord, &error)) LogLine("INIT", "Hand-off socket: " + error);
  }
  SubscribeTitleAndStatusBar();
  // With files to play, the audio libraries load once the window is shown:
  // the toolkit loads its own modules while it shows the window, and two
  // loads at once wait for each other.
  g_audio_tried = false;
  g_audio_loading = false;
  SetAudioStarter(&EnsureAudio);
  if (HasCommandLineFiles()) PostMainMessage(MSG_AUDIO_LIBRARIES_LOADED, 1, 0);
  Database::Open();
  g_save_warning = SaveWarningAtStart(GetIniPath(), Database::IsOpen());
  if (!g_save_warning.empty()) LogWide("INIT", g_save_warning);
  g_settings_unsaved_said = !UnsavableSettingsFolder(GetIniPath()).empty();
  profile::SetWriteFailureHandler([](const std::string& folder) {
    PostMainMessage(MSG_SETTINGS_NOT_SAVED, 0, std::make_unique<ValuePayload<std::string>>(folder));
  });
  InstallEffectsChain();  // our processors in the audio layer
  // The stored impulse response loads off this thread (a long file would hold
  // the window), once the audio layer is up.
  SetImpulseResponseLoader(&LoadImpulseResponseInBackground);
  InitEffectParameterDefaults();
  LoadEffectsAndRecentFiles();  // stored effect values overwrite the defaults
  InitSpeechQueue();
  RegisterGlobalHotkeys();
  if (GetShellOps().checkMenuItem) GetShellOps().checkMenuItem(IDM_PLAYBACK_SHUFFLE, Settings.Playback.Shuffle);
  if (GetShellOps().translateMenu) GetShellOps().translateMenu();
  SubscribePlaybackEvents(&OnPlaybackEventForRefresh);
  g_status_refresh_on = false;
  g_window_shown = true;
  SyncStatusRefresh();
  SetMainTimer(TIMER_SCHEDULE_CHECK, 60000);
  NoteCreationTick();
  // Opened once the window is up: a network item can take its whole open
  // deadline, and the user must meet the window, not silence, meanwhile.
  // Their files are read once the window is shown: the post comes after it.
  if (HasCommandLineFiles()) PostMainMessage(MSG_COMMAND_LINE_READ, 0, 0);
  UpdateStatusBar();
  // Detached: it waits 5 s, then keeps the private yt-dlp copy current.
  StartYtdlpUpdateThread();
  // Detached: it waits 3 s, then checks the release feed silently.
  StartStartupUpdateCheck();
  return true;
}

// Queued after the first item's own announcement, so the two are said
// together and the title's interruption does not cut the warning.
void SaySaveWarning() {
  if (g_save_warning.empty()) return;
  SpeakWString(g_save_warning, false);
  g_save_warning.clear();
}

void StartFirstItem(WPARAM restore) {
  if (restore) {
    // Files handed over meanwhile win over the last session's playlist,
    // which is read on a worker: a long one must not hold the first key.
    // The audio libraries load beside it, for the item it resumes.
    if (Playlist.empty() && StartRestoringPlaybackState()) StartLoadingAudio();
    profile::LetCopyGo();
    SaySaveWarning();
    return;
  }
  profile::LetCopyGo();
  if (!Playlist.empty()) {
    EnsureAudio();
    int start = 0;
    if (Settings.Playback.LoadFolder && Playlist.size() == 1 && !IsUrl(Playlist.front())) {
      std::vector<std::wstring> folder;
      start = LoadFolderOfFile(Playlist.front(), folder);
      ReplacePlaylist(std::move(folder));
    }
    PlayTrack(start, true);
  }
  SaySaveWarning();
}

// --- commands, keys, mouse ---------------------------------------------------

// Before the engine's first use, with nothing open, a command has no stream
// to act on: it runs at once, its answer said without waiting, and the
// audio libraries load behind it; whatever it opens starts the engine
// (RequireAudio), waiting for them then.
bool NothingOpenYet() { return !g_audio_tried && Playlist.empty() && PlayerState.output_stream == 0; }

void DispatchCommand(int id, LPARAM lParam) {
  if (NothingOpenYet())
    StartLoadingAudio();
  else
    EnsureAudio();
  if (g_command_observer && g_command_observer(id, lParam)) return;
  const CommandEntry* entry = FindCommand(id);
  if (entry && entry->handler) entry->handler(id - entry->first, lParam);
}

void OnHotkey(WPARAM id) {
  switch (static_cast<int>(id)) {
    case HOTKEY_MEDIA_PLAY_PAUSE:
      PostMainMessage(WM_COMMAND, IDM_PLAYBACK_PLAY_PAUSE, 0);
      break;
    case HOTKEY_MEDIA_STOP:
      PostMainMessage(WM_COMMAND, IDM_PLAYBACK_STOP, 0);
      break;
    case HOTKEY_MEDIA_PREVIOUS:
      PostMainMessage(WM_COMMAND, IDM_PLAYBACK_PREVIOUS, 0);
      break;
    case HOTKEY_MEDIA_NEXT:
      PostMainMessage(WM_COMMAND, IDM_PLAYBACK_NEXT, 0);
      break;
    default:
      // Of two bindings with one combination, the grab layer names the first.
      if (const int command = HotkeyCommandForId(id)) PostMainMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
      break;
  }
}

LRESULT OnKeyDown(WPARAM key) {
  if (key == VK_F11 && PlayerState.video_shown) {
    PostMainMessage(WM_COMMAND, IDM_VIDEO_FULLSCREEN, 0);
    return 0;
  }
  if (key == VK_ESCAPE && PlayerState.fullscreen) {
    PostMainMessage(WM_COMMAND, IDM_VIDEO_FULLSCREEN, 0);
    return 0;
  }
  // Escape stops the update check the menu started.
  if (key == VK_ESCAPE && CancelUpdateCheckCommand()) return 0;
  return kDefaultHandling;
}

void SetCursorHidden(bool hidden) {
  if (g_cursor_hidden == hidden) return;
  g_cursor_hidden = hidden;
  if (GetShellOps().setCursorHidden) GetShellOps().setCursorHidden(hidden);
}

void OnTimer(WPARAM id) {
  switch (id) {
    case TIMER_STATUS_REFRESH:
      UpdateStatusBar();
      SyncStatusRefresh();  // a track that ended by itself stops it here
      break;
    case TIMER_OPEN_BATCH:
      EnsureAudio();
      OnOpenBatchTimer();
      break;
    case TIMER_SCHEDULE_CHECK:
      RunDueScheduledEvents();  // starts the engine when an event is due
      break;
    case TIMER_SCHEDULE_STOP:
      KillMainTimer(TIMER_SCHEDULE_STOP);
      StopScheduledEvent();
      break;
    case TIMER_SCHEDULE_TURN:
      KillMainTimer(TIMER_SCHEDULE_TURN);
      EnsureAudio();
      ContinueScheduledEvents();
      break;
    case TIMER_HIDE_CURSOR:
      KillMainTimer(TIMER_HIDE_CURSOR);
      if (PlayerState.fullscreen && (!GetShellOps().cursorInWindow || GetShellOps().cursorInWindow())) SetCursorHidden(true);
      break;
    default:
      break;
  }
}

// Which document could not be shown, and why.
constexpr WPARAM kReadmeMissing = 0;
constexpr WPARAM kManualMissing = 1;
constexpr WPARAM kManualAsText = 2;  // no program with a window of its own shows HTML

// The manual in our own text viewer, as plain text: what the desktop would
// open it with is a terminal program, or nothing.
void ShowManualAsText() {
  constexpr std::size_t kMaxManualBytes = 4 * 1024 * 1024;
  std::ifstream in(WideToUtf8(ManualPath()), std::ios::binary);
  if (!in.is_open()) {
    ShowMessage(Translate("Could not open the manual. Make sure the docs folder is present alongside Tallowbrine.exe."),
                MessageIcon::Warning, Translate("Manual"));
    return;
  }
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() > kMaxManualBytes) bytes = TruncateUtf8(bytes, kMaxManualBytes);
  ShowTextDialog(Translate("Manual"), Utf8ToWide(HtmlToText(bytes)));
}

void OnDocumentOpenFailed(WPARAM which) {
  if (which == kManualAsText) {
    ShowManualAsText();
  } else if (which == kReadmeMissing) {
    ShowMessage(Translate("Could not open readme.txt. Make sure the docs folder is present alongside Tallowbrine.exe."),
                MessageIcon::Warning, Translate("Readme"));
  } else {
    ShowMessage(Translate("Could not open the manual. Make sure the docs folder is present alongside Tallowbrine.exe."),
                MessageIcon::Warning, Translate("Manual"));
  }
}

// xdg-open may run the viewer in the foreground, so it runs on a worker that
// only reports a failure back; the viewer is left running after the wait.
// A terminal browser would take the keys of a window the screen reader
// cannot read, so only a program with a window of its own gets the manual.
void OpenManualDocument(const std::wstring& path) {
  struct stat st;
  const std::string utf8 = WideToUtf8(path);
  if (stat(utf8.c_str(), &st) != 0) {
    OnDocumentOpenFailed(kManualMissing);
    return;
  }
  SpeakWString(Translate("Opening the manual"), true);
  std::thread([utf8] {
    if (desktop::DefaultAppFor("text/html") != desktop::DefaultApp::Graphical) {
      PostMainMessage(MSG_DOCUMENT_OPEN_FAILED, kManualAsText, 0);
      return;
    }
    ProcessOptions options;
    options.timeoutMs = 10000;
    options.detachOnTimeout = true;
    const ProcessResult r = RunProcess({"xdg-open", utf8}, options);
    if (r.outcome == ProcessOutcome::Exited && r.exitCode == 0) return;
    if (r.outcome == ProcessOutcome::TimedOut) return;  // a viewer still running in the foreground
    // xdg-open's 2: the file went between the look and the open.
    const bool gone = r.outcome == ProcessOutcome::Exited && r.exitCode == 2;
    PostMainMessage(MSG_DOCUMENT_OPEN_FAILED, gone ? kManualMissing : kManualAsText, 0);
  }).detach();
}

}  // namespace

// --- commands of the main window ----------------------------------------------

void ExitCommand(int, LPARAM) {
  if (GetShellOps().close) GetShellOps().close();
}

void ShuffleCommand(int, LPARAM) { SetShuffle(!Settings.Playback.Shuffle); }

std::wstring ReadmePath() { return GetExeDirectory() + L"/docs/readme.txt"; }

std::wstring ManualPath() {
  const char* code = GetLanguageCode();
  const bool french = code && std::string(code) == "fr";
  return GetExeDirectory() + (french ? L"/docs/manual_fr.html" : L"/docs/manual_en.html");
}

// The readme is shown in our own text viewer: the desktop's default for text
// files may be a terminal editor, which the screen reader cannot read and
// which would take every key.
void OpenReadmeCommand(int, LPARAM) {
  constexpr std::size_t kMaxReadmeBytes = 4 * 1024 * 1024;
  std::ifstream in(WideToUtf8(ReadmePath()), std::ios::binary);
  if (!in.is_open()) {
    OnDocumentOpenFailed(kReadmeMissing);
    return;
  }
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() > kMaxReadmeBytes) bytes = TruncateUtf8(bytes, kMaxReadmeBytes);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  ShowTextDialog(Translate("Readme"), Utf8ToWide(bytes));
}
void OpenManualCommand(int, LPARAM) { OpenManualDocument(ManualPath()); }

void PasteCommand(int, LPARAM) {
  std::vector<std::wstring> items;
  // The one catch-all of the hub: a clipboard that cannot be read counts as empty.
  try {
    ClipboardContent content;
    if (GetShellOps().readClipboard) GetShellOps().readClipboard(&content.files, &content.text);
    items = ClipboardMediaItems(content);
  } catch (...) {
    items.clear();
  }
  if (items.empty()) {
    SpeakWString(Translate("No media in clipboard"), true);
    return;
  }
  ReplacePlaylist(std::move(items));
  PlayTrack(0, true);
  if (Playlist.size() == 1) {
    SpeakWString(Translate("Pasted 1 item"), true);
  } else {
    SpeakWString(std::to_wstring(Playlist.size()) + L" " + TranslateCount("items pasted", static_cast<long long>(Playlist.size())), true);
  }
}

// --- the hub --------------------------------------------------------------------

LRESULT MainWndProc(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_CLOSE:
      if (g_creating) {
        g_close_pending = true;
      } else if (GetShellOps().close) {
        GetShellOps().close();
      }
      return 0;
    case WM_COMMAND:
      DispatchCommand(static_cast<int>(wParam & 0xFFFF), lParam);
      return 0;
    case WM_COPYDATA:
      // Files handed over play once their batch is complete: the audio
      // libraries load meanwhile.
      if (const CopyDataPayload* record = PayloadOf<CopyDataPayload>(lParam);
          record && record->dwData != kHandoffShowWindow)
        StartLoadingAudio();
      return OnCopyData(lParam);
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_HOTKEY:
      OnHotkey(wParam);
      return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) OnWindowMinimized();
      return 0;
    case WM_SHOWWINDOW:
      // Hidden (in the tray, minimised) the position is not refreshed; shown
      // again it is read at once.
      if (g_window_shown == (wParam != 0)) return 0;
      g_window_shown = wParam != 0;
      SyncStatusRefresh();
      if (g_window_shown) UpdateStatusBar();
      return 0;
    case MSG_TRAY_NOTIFY:
      OnTrayNotify(lParam);
      return 0;
    case WM_KEYDOWN:
      return OnKeyDown(wParam);
    case WM_LBUTTONDBLCLK:
      if (!PlayerState.video_shown) return kDefaultHandling;
      PostMainMessage(WM_COMMAND, IDM_VIDEO_FULLSCREEN, 0);
      return 0;
    case WM_RBUTTONUP:
      if (!PlayerState.video_shown) return kDefaultHandling;
      if (GetShellOps().showVideoPopup) GetShellOps().showVideoPopup();
      return 0;
    case WM_MOUSEMOVE:
      if (PlayerState.fullscreen) {
        SetCursorHidden(false);
        SetMainTimer(TIMER_HIDE_CURSOR, 3000);
      }
      return kDefaultHandling;
    case MSG_FLUSH_SPEECH:
      FlushSpeechQueue();
      return 0;
    case MSG_SAVE_SETTINGS:
      OnSaveSettingsMessage();
      return 0;
    case MSG_SETTINGS_NOT_SAVED:
      if (auto* folder = PayloadOf<ValuePayload<std::string>>(lParam); folder && !g_settings_unsaved_said) {
        g_settings_unsaved_said = true;
        SpeakWString(SettingsNotSavedText(folder->value), false);
      }
      return 0;
    case MSG_DATABASE_ANSWERS:
      Database::RunAnswers();
      return 0;
    case MSG_STREAM_META_CHANGED:
      StreamMetaChangedMessage();
      return 0;
    case MSG_STREAM_DOWNLOADED:
      StreamDownloadedMessage();
      return 0;
    case MSG_DOWNLOAD_FINISHED:
      OnDownloadFinished(wParam, lParam != 0);
      return 0;
    case MSG_ITEM_OPENED:
      ItemOpenedMessage(wParam, lParam);
      return 0;
    case MSG_STREAM_ENDED:
      StreamEndedMessage(wParam);
      return 0;
    case MSG_DOCUMENT_OPEN_FAILED:
      OnDocumentOpenFailed(wParam);
      return 0;
    case MSG_VIDEO_EVENT:
      OnVideoEventMessage(wParam, lParam);
      return 0;
    case MSG_COMMAND_LINE_READ:
      OnCommandLineRead(lParam);
      return 0;
    case MSG_HANDOFF_READ:
      OnHandoffRead(lParam);
      return 0;
    case MSG_START_FIRST_ITEM:
      StartFirstItem(wParam);
      return 0;
    case MSG_PLAYBACK_STATE_READ:
      OnPlaybackStateRead(lParam);
      return 0;
    case MSG_AUDIO_LIBRARIES_LOADED:
      if (wParam == 1)
        StartLoadingAudio();
      else
        EnsureAudio();
      return 0;
    case MSG_UPDATE_CHECK_DONE:
    case MSG_UPDATE_INSTALL:
      HandleUpdateMessage(msg, wParam, lParam);
      return 0;
    case MSG_YT_CACHE_READY:
      OnYouTubeCacheReadyMessage(lParam);
      return 0;
    default:
      return 0;
  }
}

bool TakePendingClose() {
  const bool pending = g_close_pending;
  g_close_pending = false;
  return pending;
}

void SetCommandObserverForTesting(CommandObserver observer) { g_command_observer = observer; }

void SetShutdownStepsForTesting(const ShutdownStep* steps, std::size_t count) {
  if (steps) {
    g_steps = steps;
    g_step_count = count;
  } else {
    g_steps = kShutdownSteps;
    g_step_count = sizeof(kShutdownSteps) / sizeof(kShutdownSteps[0]);
  }
}

void SetShutdownStartHook(void (*hook)()) { g_shutdown_start = hook; }

std::size_t GetShutdownSteps(const ShutdownStep** steps) {
  *steps = g_steps;
  return g_step_count;
}
