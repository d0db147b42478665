#include "youtube/video_mode.h"

#include <atomic>

namespace {
std::atomic<bool> g_video_mode{false};
}

void SetYouTubeVideoMode(bool on) { g_video_mode.store(on, std::memory_order_relaxed); }
bool GetYouTubeVideoMode() { return g_video_mode.load(std::memory_order_relaxed); }
