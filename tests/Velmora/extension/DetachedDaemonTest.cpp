#include "Velmora/extension/DetachedDaemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The daemon's exec and the middle process's report race each other; whichever comes first,
// a program that cannot run is reported with the reason it cannot.
TEST(DetachedDaemon, AProgramThatCannotRunIsReportedWithItsReason) {
    const fs::path folder = test::sandbox() / "detached";
    const DetachedDaemon daemon(folder / "cameraext.json");
    const fs::path missing = folder / "no-such-daemon";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto started = daemon.start(missing);
        const auto* error = std::get_if<std::string>(&started);
        ASSERT_TRUE(error);
        ASSERT_EQ(*error, "Cannot run " + missing.string() + ": No such file or directory")
            << "attempt " << attempt;
    }
    EXPECT_FALSE(daemon.isRecorded());
}

// The record is a file the user can write; a process of another user that runs the recorded
// executable (root runs the program, say) is never taken for the daemon: not signalled, not kept.
TEST(DetachedDaemon, AProcessOfAnotherUserIsNeitherKeptNorSignalled) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a process as another user needs root";
    }
    char folderName[] = "/tmp/velmora-other-user-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const fs::path folder = folderName;
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path executable = folder / "velmora-cameraext";
    fs::copy_file(VELMORA_TEST_IDLE_DAEMON, executable);
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::group_read | fs::perms::others_exec |
                                    fs::perms::others_read);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            ::execl(executable.c_str(), executable.c_str(), nullptr);
        }
        ::_exit(127);
    }
    ASSERT_TRUE(test::waitFor([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(other) + "/exe", ec) == executable;
    }));
    const fs::path record = test::sandbox() / "other-user" / "cameraext.pid";
    fs::create_directories(record.parent_path());
    std::ofstream(record) << nlohmann::json{{"pid", other}, {"executable", executable.string()}};
    const DetachedDaemon daemon(record);

    EXPECT_FALSE(daemon.running());
    EXPECT_TRUE(daemon.stop(std::chrono::milliseconds(100)));
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other user's process was signalled";
    EXPECT_FALSE(fs::exists(record));

    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora
