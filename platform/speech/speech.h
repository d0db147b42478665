// Speech output: the one road from the program to the user's ears.
//
// Backends: speech-dispatcher (the desktop's shared speech service), or,
// when TALLOWBRINE_SPEECH=file:PATH is set, a capture file that receives one
// line per utterance ("! " before an interrupting one; CR and LF inside
// written as \r and \n), for tests.
#pragma once

#include <string>

namespace speech {

// Speaks UTF-8 text. With interrupt, what the program is still saying is
// cancelled first (the screen reader's speech is its own), unless it is a
// single answer not heard yet (waiting behind the screen reader's echo of a
// key, or just begun): the new text then follows it. Failures are silent:
// without a reachable speech service the text is dropped.
void Speak(const std::string& utf8, bool interrupt);
// Stops what the program is being heard saying. An utterance still waiting
// its turn behind the screen reader's speech is left to come.
void Stop();
// Closes the connection to the speech service (a later Speak reopens it).
void Close();

// The capture line Speak writes for a text (tests compare against it).
std::string CaptureLine(const std::string& utf8, bool interrupt);

}  // namespace speech
