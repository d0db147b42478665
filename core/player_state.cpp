#include "core/player_state.h"

PlayerStateRecord PlayerState;
std::vector<std::wstring> Playlist;
