#pragma once

#include <optional>

#include "platform/Log.h"

namespace velmora::platform {

// FFmpeg's log (and through it the log of the codecs it wraps, x264's among them) as lines of our
// own log: subsystem "com.qelvarn.velmora.media", category "FFmpeg". Warnings and worse are kept,
// everything chattier (x264's banner and statistics, stream details) is dropped.
//
// Any thread.
namespace FFmpegLog {

// Installs the routing for the whole process; later calls do nothing. Every user of FFmpeg in the
// project calls it before its first FFmpeg call.
void route();

// The level a message of FFmpeg's level av_level is logged at; none for what is dropped.
[[nodiscard]] std::optional<Log::Level> levelFor(int avLevel);

}  // namespace FFmpegLog

}  // namespace velmora::platform
