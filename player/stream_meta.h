// A network stream's title changed (MSG_STREAM_META_CHANGED, posted from the
// audio layer's thread): read it on the user-interface thread and announce it.
#pragma once

#include <string>

// The new stream title (empty when the stream carries none); spoken when
// track-change announcements are on.
std::wstring OnStreamMetaChanged();
// At the end of a stream's open: the title it already carries is its first
// song, recorded now; the open announces it, and the blocks that repeat it
// later are no change. True when that title was taken (and said) already, by
// a block handled before the open's end.
bool TakeStreamTitleAtOpen();
