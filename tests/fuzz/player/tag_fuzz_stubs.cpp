// Stand-ins for the audio layer and the text lookup, which the readers under
// test reach only through their channel functions and chapter announcements.
#include "core/translate.h"
#include "platform/audiolib/bass.h"

const char* BASS_ChannelGetTags(DWORD, DWORD) { return nullptr; }
BOOL BASS_ChannelGetInfo(DWORD, BASS_CHANNELINFO*) { return FALSE; }
const wchar_t* Translate(const char*) { return L""; }
