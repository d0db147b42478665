/*
 * Keeps the one installed table; readers get a reference to it.
 */
#include "core/video_engine_ops.h"

namespace {
VideoEngineOps g_ops;
}  // namespace

void SetVideoEngineOps(const VideoEngineOps& ops) { g_ops = ops; }
const VideoEngineOps& GetVideoEngineOps() { return g_ops; }
