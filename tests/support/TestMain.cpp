#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/ChildProcess.h"

#ifdef VELMORA_TEST_WITH_GUI
#include <QApplication>
#elif defined(VELMORA_TEST_WITH_QT)
#include <QCoreApplication>
#endif

extern char** environ;

namespace velmora::test {

namespace {

std::map<std::string, ChildMain>& registry() {
    static std::map<std::string, ChildMain> children;
    return children;
}

std::filesystem::path& sandboxPath() {
    static std::filesystem::path path;
    return path;
}

}  // namespace

ChildRegistrar::ChildRegistrar(const char* name, ChildMain main) {
    registry()[name] = main;
}

int runChild(const std::string& name, const std::vector<std::string>& args) {
    const auto it = registry().find(name);
    if (it == registry().end()) {
        return 127;
    }
    return it->second(args);
}

Child::Child(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/proc/self/exe", "--velmora-child", name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, raw.data(), environ) != 0) {
        pid_ = -1;
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

int Child::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    if (r < 0) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void Child::kill(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

std::filesystem::path sandbox() {
    return sandboxPath();
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace velmora::test

namespace {

// The test's sandbox: fresh, private XDG folders that tests and their children use instead of the
// user's files. Children inherit them through the environment.
void enterSandbox(const std::filesystem::path& box, const char* pipewireRuntime) {
    for (const char* sub : {"home", "data", "config", "cache"}) {
        std::filesystem::create_directories(box / sub);
    }
    velmora::test::sandboxPath() = box;
    setenv("VELMORA_TEST_SANDBOX", box.c_str(), 1);
    setenv("HOME", (box / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (box / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (box / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (box / "cache").c_str(), 1);
    // The runtime folder is private as well (the tray program keeps its one-instance lock
    // there), while PipeWire clients keep finding the session's PipeWire.
    if (pipewireRuntime != nullptr) {
        setenv("PIPEWIRE_RUNTIME_DIR", pipewireRuntime, 0);
    }
    std::filesystem::create_directories(box / "runtime");
    std::filesystem::permissions(box / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (box / "runtime").c_str(), 1);
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> vars;
    for (char** each = environ; *each != nullptr; ++each) {
        const std::string_view entry(*each);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos) {
            vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
    }
    return vars;
}

// Every test starts as if it ran alone in its process: in a sandbox of its own (no file another
// test left behind) and with the environment the process started with (no variable another test
// set), whether the program runs one test or all of them, in any order.
class SandboxPerTest : public testing::EmptyTestEventListener {
public:
    SandboxPerTest(std::filesystem::path root, std::map<std::string, std::string> environment,
                   std::string pipewireRuntime)
        : root_(std::move(root)),
          environment_(std::move(environment)),
          pipewireRuntime_(std::move(pipewireRuntime)) {}

    void OnTestStart(const testing::TestInfo&) override {
        box_ = root_ / ("test-" + std::to_string(++tests_));
        enterSandbox(box_, pipewireRuntime_.empty() ? nullptr : pipewireRuntime_.c_str());
    }

    void OnTestEnd(const testing::TestInfo&) override {
        restoreEnvironment();
        velmora::test::sandboxPath() = root_;
        std::error_code ec;
        std::filesystem::remove_all(box_, ec);
    }

private:
    void restoreEnvironment() const {
        for (const auto& [name, value] : environment()) {
            if (!environment_.contains(name)) {
                unsetenv(name.c_str());
            }
        }
        for (const auto& [name, value] : environment_) {
            const char* now = std::getenv(name.c_str());
            if (now == nullptr || value != now) {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
    }

    std::filesystem::path root_;
    std::map<std::string, std::string> environment_;
    std::string pipewireRuntime_;
    std::filesystem::path box_;
    int tests_ = 0;
};

// A shuffled run says its seed first, even in brief output, so that an order that fails can be
// run again as it was.
class ShuffleSeed : public testing::EmptyTestEventListener {
public:
    void OnTestIterationStart(const testing::UnitTest& unit, int) override {
        if (GTEST_FLAG_GET(shuffle)) {
            std::printf("Shuffled with seed %d\n", unit.random_seed());
            std::fflush(stdout);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--velmora-child") == 0) {
        // A child shares its parent's sandbox.
        if (const char* box = std::getenv("VELMORA_TEST_SANDBOX")) {
            velmora::test::sandboxPath() = box;
        }
        return velmora::test::runChild(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    // The process's own sandbox holds one per test; the process-wide one serves what runs outside
    // a test (the application object).
    char templ[] = "/tmp/velmora-test-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = templ;
    std::string pipewireRuntime;
    if (const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR"); runtime != nullptr) {
        pipewireRuntime = runtime;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        pipewireRuntime = runtime;
    }
    enterSandbox(root, pipewireRuntime.empty() ? nullptr : pipewireRuntime.c_str());

    testing::InitGoogleTest(&argc, argv);
#ifdef VELMORA_TEST_WITH_GUI
    // Windows are drawn offscreen, on the software renderer, unless a test run asks for a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    QApplication app(argc, argv);
#elif defined(VELMORA_TEST_WITH_QT)
    // The tray program's code runs its main-thread work on this thread's event loop.
    QCoreApplication app(argc, argv);
#endif
    testing::UnitTest::GetInstance()->listeners().Append(new ShuffleSeed);
    testing::UnitTest::GetInstance()->listeners().Append(
        new SandboxPerTest(root, environment(), pipewireRuntime));
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
