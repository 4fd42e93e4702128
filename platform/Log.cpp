/*
 * Formats each message as one line and writes it to stderr. Log::write adds the logger's
 * subsystem, category and level; defaultLog writes the message as given.
 */
#include "platform/Log.h"

#include <unistd.h>

#include <cerrno>

namespace velmora::platform {

namespace {

std::string_view levelName(Log::Level level) {
    switch (level) {
        case Log::Level::Debug:
            return "debug";
        case Log::Level::Info:
            return "info";
        case Log::Level::Notice:
            return "notice";
        case Log::Level::Error:
            return "error";
        case Log::Level::Fault:
            return "fault";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "info";
}

void writeLine(std::string line) {
    // A message with line breaks still makes one line.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    line.push_back('\n');
    const char* p = line.data();
    std::size_t left = line.size();
    // Loops until every byte is out: a short write continues from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Any other error, or a write of nothing, drops the rest of the line rather than looping
        // forever.
        if (n <= 0) {
            return;
        }
        p += n;
        left -= std::size_t(n);
    }
}

}  // namespace

std::string Log::format(std::string_view subsystem, std::string_view category, Level level,
                        std::string_view message) {
    std::string line;
    line.reserve(subsystem.size() + category.size() + message.size() + 16);
    line.append(subsystem).append(" [").append(category).append("] ");
    line.append(levelName(level)).append(": ").append(message);
    return line;
}

void Log::write(Level level, std::string_view message) const {
    writeLine(format(subsystem_, category_, level, message));
}

void Log::defaultLog(std::string_view message) {
    writeLine(std::string(message));
}

}  // namespace velmora::platform
