// Stand-ins for the audio layer, the text lookup and the transport, which
// the readers under test reach only through their channel functions and the
// chapter steps. Speech is the real queue: the player library links it.
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "player/transport.h"

const char* BASS_ChannelGetTags(DWORD, DWORD) { return nullptr; }
BOOL BASS_ChannelGetInfo(DWORD, BASS_CHANNELINFO*) { return FALSE; }
const wchar_t* Translate(const char*) { return L""; }
void SeekTo(double) {}
double GetPlaybackPosition() { return 0; }
