// Speech output: the one road from the program to the user's ears.
//
// Backends: speech-dispatcher (the desktop's shared speech service), or,
// when TALLOWBRINE_SPEECH=file:PATH is set, a capture file that receives one
// line per utterance ("! " before an interrupting one; CR and LF inside
// written as \r and \n), for tests.
//
// One speech worker owns the connection to speech-dispatcher: the callers
// only hand it texts and never wait on the service. Each call it makes is
// bounded; a service that is absent or does not answer is tried again later
// with a growing delay, and said in the log once.
#pragma once

#include <string>

namespace speech {

// Speaks UTF-8 text. With interrupt, what the program is still saying is
// cancelled first (the screen reader's speech is its own), unless it is a
// single answer not heard yet (waiting behind the screen reader's echo of a
// key, or just begun): the new text then follows it; an interrupting text
// also replaces those still waiting for the worker. Failures are silent:
// without a reachable speech service the text is dropped.
void Speak(const std::string& utf8, bool interrupt);
// Stops what the program is being heard saying. An utterance still waiting
// its turn behind the screen reader's speech is left to come.
void Stop();
// Closes the connection to the speech service once what was handed over
// before is sent (a later Speak reopens it). Waits for that at most about
// half a second, whatever the service does.
void Close();

// The capture line Speak writes for a text (tests compare against it).
std::string CaptureLine(const std::string& utf8, bool interrupt);

}  // namespace speech
