#include "platform/media/FFmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string_view>

namespace velmora::platform {

namespace FFmpegLog {

namespace {

void forward(void* object, int avLevel, const char* format, va_list arguments) {
    const std::optional<Log::Level> level = levelFor(avLevel);
    if (!level) {
        return;
    }
    // Each message is formatted with its "[codec @ 0x…]" prefix; a message that FFmpeg split over
    // several calls makes several lines, which is fine for the few that get this far.
    int printPrefix = 1;
    char line[1024];
    av_log_format_line2(object, avLevel, format, arguments, line, sizeof line, &printPrefix);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return;
    }
    static const Log log("com.qelvarn.velmora.media", "FFmpeg");
    log.write(*level, text);
}

}  // namespace

void route() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forward); });
}

std::optional<Log::Level> levelFor(int avLevel) {
    if (avLevel <= AV_LOG_FATAL) {
        return Log::Level::Fault;
    }
    if (avLevel <= AV_LOG_ERROR) {
        return Log::Level::Error;
    }
    if (avLevel <= AV_LOG_WARNING) {
        return Log::Level::Notice;
    }
    return std::nullopt;
}

}  // namespace FFmpegLog

}  // namespace velmora::platform
