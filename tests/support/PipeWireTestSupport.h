#pragma once

// Helpers for tests that run on the real PipeWire graph: whether to skip or fail when part of the
// graph or a tool is missing, programs started with the test's environment, and the graph's
// nodes as a plain registry client sees them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

#include "platform/pipewire/PipeWireConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFacilities.h"

extern char** environ;

namespace velmora::test {

// Real graph events get generous deadlines, so that a slow machine does not fail a test.
inline constexpr std::chrono::seconds kGraphDeadline{20};

// Whether a PipeWire daemon accepts a connection.
inline bool pipeWireReachable(const char* clientName = "velmora-tests-probe") {
    return platform::PipeWireConnection::open(clientName, nullptr) != nullptr;
}

// The test camera program: VELMORA_TESTCAM, or velmora-testcam on PATH.
inline std::string testCameraProgram() {
    const char* path = std::getenv("VELMORA_TESTCAM");
    return path != nullptr ? path : "velmora-testcam";
}

// A program started with our environment (so our PipeWire session and our sandboxed XDG
// folders), with the variables of Launch::environment ("NAME=value") in place of ours, and its
// output (standard output and error) appended to Launch::output when one is named. stop() sends
// SIGTERM and reports the exit status. A process that still runs at destruction is killed
// (Ending::Kill) or stopped (Ending::Stop), and reaped.
class Process {
public:
    enum class Ending { Kill, Stop };
    struct Launch {
        std::vector<std::string> environment;
        std::string output;
    };

    explicit Process(std::vector<std::string> argv, Ending ending = Ending::Kill,
                     Launch launch = {})
        : ending_(ending) {
        std::vector<char*> raw;
        for (auto& arg : argv) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        std::vector<char*> env;
        for (char** each = environ; *each != nullptr; ++each) {
            const std::string_view entry(*each);
            const auto named = [&](const std::string& set) {
                return entry.substr(0, entry.find('=')) == set.substr(0, set.find('='));
            };
            if (std::none_of(launch.environment.begin(), launch.environment.end(), named)) {
                env.push_back(*each);
            }
        }
        for (auto& set : launch.environment) {
            env.push_back(set.data());
        }
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!launch.output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, launch.output.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), env.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ <= 0) {
            return;
        }
        if (ending_ == Ending::Stop) {
            stop();
            return;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    // Its process id while it has not been waited for; -1 after.
    [[nodiscard]] pid_t pid() const { return pid_; }

    // True once it ended; *status is its exit status or 128 + signal.
    bool exited(int* status) {
        if (pid_ <= 0) {
            return true;
        }
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) {
            return false;
        }
        pid_ = -1;
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

    [[nodiscard]] bool running() {
        int status = 0;
        return !exited(&status);
    }

    // SIGTERM, then the exit status; -1 when it did not end within the deadline (it is killed).
    int stop() {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, SIGTERM);
        int status = -1;
        if (waitFor([&] { return exited(&status); }, std::chrono::seconds(10))) {
            return status;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }

private:
    pid_t pid_ = -1;
    Ending ending_;
};

// The test camera program with these arguments; stopped with SIGTERM when it still runs at
// destruction.
class TestCamera : public Process {
public:
    explicit TestCamera(const std::vector<std::string>& args) : Process(argv(args), Ending::Stop) {}

private:
    static std::vector<std::string> argv(const std::vector<std::string>& args) {
        std::vector<std::string> result{testCameraProgram()};
        result.insert(result.end(), args.begin(), args.end());
        return result;
    }
};

// The arguments of a gst-launch-1.0 client that reads `buffers` buffers of `caps` from the node
// named `target` and drops them.
inline std::vector<std::string> gstReadArgs(const std::string& target, int buffers,
                                            const std::string& caps) {
    return {"gst-launch-1.0",
            "-q",
            "pipewiresrc",
            "target-object=" + target,
            "num-buffers=" + std::to_string(buffers),
            "!",
            caps,
            "!",
            "fakesink"};
}

// Waits for the process to end, calling whileWaiting on every poll; false when it still runs
// at the deadline. *status is its exit status or 128 + signal.
template <typename WhileWaiting>
bool waitForExit(Process& process, int* status, std::chrono::milliseconds deadline,
                 WhileWaiting whileWaiting) {
    return waitFor(
        [&] {
            whileWaiting();
            return process.exited(status);
        },
        deadline);
}

inline bool waitForExit(Process& process, int* status, std::chrono::milliseconds deadline) {
    return waitForExit(process, status, deadline, [] {});
}

// Calls onGlobal(type, props) for every object in the graph, as a plain registry client sees
// them; false when no daemon answers.
inline bool forEachGlobal(
    const std::function<void(const char* type, const spa_dict* props)>& onGlobal) {
    auto connection = platform::PipeWireConnection::open("velmora-tests", nullptr);
    if (!connection) {
        return false;
    }
    struct Listing {
        const std::function<void(const char*, const spa_dict*)>* onGlobal;
        spa_hook hook{};
        pw_registry_events events{};
    } listing{&onGlobal};
    listing.events.version = PW_VERSION_REGISTRY_EVENTS;
    listing.events.global = [](void* data, std::uint32_t, std::uint32_t, const char* type,
                               std::uint32_t, const spa_dict* props) {
        if (type != nullptr && props != nullptr) {
            (*static_cast<Listing*>(data)->onGlobal)(type, props);
        }
    };
    pw_registry* registry = nullptr;
    {
        platform::PipeWireConnection::Lock lock(*connection);
        registry = pw_core_get_registry(connection->core(), PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &listing.hook, &listing.events, &listing);
    }
    connection->roundTrip(std::chrono::seconds(5));
    platform::PipeWireConnection::Lock lock(*connection);
    spa_hook_remove(&listing.hook);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    return true;
}

// node.name -> node.description of every node in the graph, our own nodes included, as a plain
// registry client sees them.
inline std::map<std::string, std::string> graphNodes() {
    std::map<std::string, std::string> nodes;
    forEachGlobal([&](const char* type, const spa_dict* props) {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) {
            return;
        }
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        if (name != nullptr) {
            nodes[name] = description != nullptr ? description : "";
        }
    });
    return nodes;
}

// Whether the session manager (WirePlumber) is a client of the graph.
inline bool sessionManagerConnected() {
    bool found = false;
    forEachGlobal([&](const char* type, const spa_dict* props) {
        const char* name = spa_dict_lookup(props, PW_KEY_APP_NAME);
        found = found || (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0 && name != nullptr &&
                          std::strstr(name, "WirePlumber") != nullptr);
    });
    return found;
}

// The process id scripts/with-pipewire.sh keeps for one of its supervised services ("pipewire",
// "wireplumber"), or -1 when this session has none.
inline pid_t sessionServicePid(const std::string& name) {
    // The session's runtime folder: the test main gives each test process a runtime folder of
    // its own and keeps the session's for PipeWire.
    const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (runtime == nullptr) {
        runtime = std::getenv("XDG_RUNTIME_DIR");
    }
    if (runtime == nullptr) {
        return -1;
    }
    std::FILE* file = std::fopen((std::string(runtime) + "/" + name + ".pid").c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    long pid = -1;
    if (std::fscanf(file, "%ld", &pid) != 1) {
        pid = -1;
    }
    std::fclose(file);
    return pid > 1 ? pid_t(pid) : -1;
}

// The session's PipeWire socket, as PipeWire's clients find it.
inline std::string sessionSocket() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    if (name.front() == '/') {
        return name;
    }
    const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (runtime == nullptr) {
        runtime = std::getenv("XDG_RUNTIME_DIR");
    }
    return runtime != nullptr ? std::string(runtime) + "/" + name : name;
}

// Whether this session can be restarted: scripts/with-pipewire.sh supervises its services.
inline bool sessionRestartable() {
    return sessionServicePid("pipewire") > 0 && sessionServicePid("wireplumber") > 0;
}

// Stops WirePlumber and PipeWire (SIGTERM, in that order, as a service manager stops them) and
// waits until both ended, then until their supervisor has started both again and WirePlumber is
// a client of the new PipeWire. False when the session is not restartable or a deadline passed.
inline bool restartSession() {
    const pid_t plumber = sessionServicePid("wireplumber");
    const pid_t daemon = sessionServicePid("pipewire");
    if (plumber <= 0 || daemon <= 0) {
        return false;
    }
    const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    ::kill(plumber, SIGTERM);
    ::kill(daemon, SIGTERM);
    if (!waitFor([&] { return gone(plumber) && gone(daemon); }, kGraphDeadline)) {
        return false;
    }
    return waitFor(
        [&] {
            const pid_t newDaemon = sessionServicePid("pipewire");
            const pid_t newPlumber = sessionServicePid("wireplumber");
            return newDaemon > 0 && newDaemon != daemon && newPlumber > 0 &&
                   newPlumber != plumber && pipeWireReachable() && sessionManagerConnected();
        },
        kGraphDeadline);
}

// Whether a node of that name is in the graph.
inline bool graphHasNode(const std::string& name) {
    return graphNodes().count(name) != 0;
}

// Whether a node of that name and description is in the graph.
inline bool graphHasNode(const std::string& name, const std::string& description) {
    const auto nodes = graphNodes();
    const auto node = nodes.find(name);
    return node != nodes.end() && node->second == description;
}

// Waits for a node of that name (and description, when given) to show up in the graph.
inline bool waitForNode(const std::string& name,
                        std::chrono::milliseconds deadline = kGraphDeadline) {
    return waitFor([&] { return graphHasNode(name); }, deadline);
}

inline bool waitForNode(const std::string& name, const std::string& description,
                        std::chrono::milliseconds deadline = kGraphDeadline) {
    return waitFor([&] { return graphHasNode(name, description); }, deadline);
}

}  // namespace velmora::test

// Outside CI skips the current test when `available` is false, with `why` as the reason; under
// CI=true fails it with `failure`. Both messages may be stream expressions.
#define VELMORA_REQUIRE_OR_SKIP(available, failure, why) \
    do {                                                 \
        if (!(available)) {                              \
            if (::velmora::test::inCi()) {               \
                FAIL() << failure;                       \
            }                                            \
            GTEST_SKIP() << why;                         \
        }                                                \
    } while (false)

// Skips (or, under CI=true, fails) the current test when no PipeWire daemon accepts a connection.
#define VELMORA_REQUIRE_PIPEWIRE(clientName)                                \
    VELMORA_REQUIRE_OR_SKIP(::velmora::test::pipeWireReachable(clientName), \
                            "no PipeWire daemon to connect to", "no PipeWire daemon running")

// Skips (or, under CI=true, fails) the current test when gst-launch-1.0 is not on PATH.
#define VELMORA_REQUIRE_GST_LAUNCH()                                   \
    VELMORA_REQUIRE_OR_SKIP(::velmora::test::onPath("gst-launch-1.0"), \
                            "gst-launch-1.0 is missing", "gst-launch-1.0 is not installed")
