// The one door to speech: any thread queues an announcement; the user-interface
// thread joins everything queued by then into one utterance.
#pragma once

#include <string>

struct SpeechQueueItem {
  std::wstring text;
  bool interrupt = false;
};

bool InitSpeechQueue();
// What is still queued is spoken first (announcements of the shutdown
// itself); later requests are dropped.
void ShutdownSpeechQueue();

// Requests: dropped while the queue is not active or no main window exists;
// otherwise queued, and MSG_FLUSH_SPEECH posted to the main window.
void SpeakString(const std::string& utf8, bool interrupt);
void SpeakCString(const char* utf8, bool interrupt);
void SpeakWString(const std::wstring& text, bool interrupt);
void SpeakWide(const wchar_t* text, bool interrupt);
// The text of a text key, interrupting what is being said: how a command
// tells its outcome.
void Say(const char* key);

// MSG_FLUSH_SPEECH handler; user-interface thread only.
void FlushSpeechQueue();
// What a command has said so far is spoken at once, before the slower things
// it goes on to do (the status bar, the title, the desktop's signals, a
// change the audio engine must take); what it says after queues behind it.
// User-interface thread only.
void SpeakQueuedNow();

// The user moved on (a key, a menu, a dialog): what we are saying and what
// waits to be said is dropped, so the screen reader is heard at once.
// User-interface thread only.
void StopSpeaking();
// A box or dialog shows: what we are being heard saying stops, so the screen
// reader is heard at once, but what waits to be said is not lost: it goes to
// the speech service now, in its turn before the box is read. Only an
// interrupting text cuts it. User-interface thread only.
void StopSpeakingForDialog();
