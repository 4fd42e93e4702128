#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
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

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--velmora-child") == 0) {
        // A child shares its parent's sandbox.
        if (const char* box = std::getenv("VELMORA_TEST_SANDBOX")) {
            velmora::test::sandboxPath() = box;
        }
        return velmora::test::runChild(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    // Every test process gets fresh, private XDG folders so that tests never touch the user's
    // files and can run in parallel. Children inherit them.
    char templ[] = "/tmp/velmora-test-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = templ;
    velmora::test::sandboxPath() = root;
    for (const char* sub : {"home", "data", "config", "cache"}) {
        std::filesystem::create_directories(root / sub);
    }
    setenv("VELMORA_TEST_SANDBOX", root.c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // The runtime folder is private as well (the tray program keeps its one-instance lock
    // there), while PipeWire clients keep finding the session's PipeWire.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        setenv("PIPEWIRE_RUNTIME_DIR", runtime, 0);
    }
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);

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
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
