// A network stream's title changed (MSG_STREAM_META_CHANGED, posted from the
// audio layer's thread): read it on the user-interface thread and announce it.
#pragma once

#include <string>

// The new stream title (empty when the stream carries none); spoken when
// track-change announcements are on.
std::wstring OnStreamMetaChanged();
