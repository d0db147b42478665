// Checking for a new release: Help > Check for Updates, and the silent check
// 3 s after start when CheckForUpdates is on. The silent check runs on a
// detached thread and reports to the main window with MSG_UPDATE_CHECK_DONE;
// the menu's check waits on a job of its own, which Escape stops.
#pragma once

#include <string>

#include "platform/desktop/messages.h"
#include "update/release_feed.h"

// The payload of MSG_UPDATE_CHECK_DONE.
struct UpdateCheckResult : MessagePayload {
  UpdateInfo info;
  bool silent = false;  // the start-up check: shows only an offer
};

// A check on a detached thread whose outcome goes to the main window.
void StartUpdateCheck(bool silent);
// Command 112: a check whose every outcome is shown. "Checking for updates"
// is said as it starts; the feed is read on a worker, and its outcome shown
// once it is back, unless a newer check or Escape has stopped it first.
void CheckForUpdatesCommand(int offset, LPARAM lParam);
// Escape in the main window: a menu check under way is stopped (its request
// ended, its outcome never shown) and "Update check cancelled" said. False
// when none ran.
bool CancelUpdateCheckCommand();
// The main window closes: a menu check under way is stopped, quietly.
void StopUpdateCheck();
// At the end of the main window's creation: when CheckForUpdates is on, a
// thread waits 3 s and then, while the main window exists, checks silently.
void StartStartupUpdateCheck();

// The offer's text: current and latest versions (each build's commit in
// brackets when it has one) and the question.
std::wstring BuildUpdateOffer(const UpdateInfo& info, const ProgramIdentity& self = ThisProgram());

// MSG_UPDATE_CHECK_DONE, on the user-interface thread: says and shows the
// outcome and, when the offer is taken, starts the download.
void ShowUpdateResult(const UpdateCheckResult& result);

// The two update messages of the main window; false for any other message.
bool HandleUpdateMessage(unsigned msg, WPARAM wParam, LPARAM lParam);
