#pragma once

// A private D-Bus session bus for one test: dbus-daemon started on a configuration and socket in
// a folder of its own in the test's sandbox, stopped by its process id. It can start services on
// demand from service files of its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace velmora::test {

class PrivateSessionBus {
public:
    // A service the bus starts when a message is sent to its name: the command it runs.
    struct Activatable {
        std::string name;
        std::string exec;
    };

    // What Debian's systemd package puts on every session bus: the user's manager, to be started
    // by a command that only exits 1. Where no user manager runs, each call to it fails with
    // org.freedesktop.DBus.Error.Spawn.ChildExited.
    static Activatable failingSystemdManager() {
        return {"org.freedesktop.systemd1", "/bin/false"};
    }

    explicit PrivateSessionBus(const std::vector<Activatable>& activatable = {}) {
        std::string pattern = (sandbox() / "dbus-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        const std::filesystem::path folder = pattern;
        const auto services = folder / "services";
        std::filesystem::create_directories(services);
        for (const auto& service : activatable) {
            std::ofstream(services / (service.name + ".service"))
                << "[D-BUS Service]\nName=" << service.name << "\nExec=" << service.exec << "\n";
        }
        const auto config = folder / "session.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path="
            << (folder / "socket").string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <servicedir>"
            << services.string()
            << "</servicedir>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        const auto addressFile = folder / "address";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, addressFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = "dbus-daemon";
        std::string configArg = "--config-file=" + config.string();
        std::string nofork = "--nofork";
        std::string print = "--print-address";
        char* argv[] = {program.data(), configArg.data(), nofork.data(), print.data(), nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0) {
            waitFor([&] {
                std::ifstream in(addressFile);
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                if (text.find('\n') == std::string::npos) {
                    return false;
                }
                address_ = QString::fromStdString(text.substr(0, text.find('\n')));
                return true;
            });
        }
    }

    ~PrivateSessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0 && !address_.isEmpty(); }
    [[nodiscard]] const QString& address() const { return address_; }

private:
    pid_t pid_ = -1;
    QString address_;
};

}  // namespace velmora::test
