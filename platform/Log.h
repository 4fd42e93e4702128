#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// One line per message on stderr: "<subsystem> [<category>] <level>: <message>". Under systemd,
// journald keeps them. Lines are written whole (one write call), so lines from several threads
// never interleave. Any thread.
class Log {
public:
    enum class Level { Debug, Info, Notice, Error, Fault };

    Log(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    void debug(std::string_view message) const { write(Level::Debug, message); }
    void info(std::string_view message) const { write(Level::Info, message); }
    void notice(std::string_view message) const { write(Level::Notice, message); }
    void error(std::string_view message) const { write(Level::Error, message); }
    void fault(std::string_view message) const { write(Level::Fault, message); }

    void write(Level level, std::string_view message) const;

    // The system's default log: the message exactly as given, one line.
    static void defaultLog(std::string_view message);

    [[nodiscard]] static std::string format(std::string_view subsystem, std::string_view category,
                                            Level level, std::string_view message);

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace velmora::platform
