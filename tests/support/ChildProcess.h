#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

// Cross-process tests run a second process of the same test binary: a function registered with
// VELMORA_CHILD(name) runs as that process's main. The child inherits the environment, and so the
// test's sandboxed XDG folders.
using ChildMain = int (*)(const std::vector<std::string>& args);

struct ChildRegistrar {
    ChildRegistrar(const char* name, ChildMain main);
};

// Runs the named child function; used by the test main.
int runChild(const std::string& name, const std::vector<std::string>& args);

// A child process of this test binary. The destructor kills a child that still runs and reaps it.
class Child {
public:
    Child(const std::string& name, const std::vector<std::string>& args = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool started() const { return pid_ > 0; }

    // Waits for the child to end: its exit status, or 128 + signal; -1 on failure.
    int wait();
    void kill(int signal);

private:
    pid_t pid_ = -1;
};

// The test process's sandbox folder: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME
// point inside it.
std::filesystem::path sandbox();

// Polls cond (every millisecond, real time) until it holds or the deadline passes. For waits on
// real events only (other processes, inotify), never for timing rules.
bool waitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace velmora::test

#define VELMORA_CHILD(name)                                                                       \
    static int name##_childMain(const std::vector<std::string>& args);                            \
    static const ::velmora::test::ChildRegistrar name##_childRegistrar(#name, &name##_childMain); \
    static int name##_childMain([[maybe_unused]] const std::vector<std::string>& args)
