#include "Velmora/app/SingleProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/runtime/MainQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Start = SingleProgram::Start;

platform::ProgramInstance instanceIn(const char* name) {
    return platform::ProgramInstance(test::sandbox() / name, "app");
}

// A later start in a thread of its own, as a second process would be, while this thread runs
// the running program's event loop.
Start startElsewhere(SingleProgram& later, const std::function<void()>& pause) {
    auto started = std::async(std::launch::async, [&] { return later.start(pause); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000));
    return started.get();
}

// A client of the socket, not yet connected.
platform::UniqueFd client() {
    return platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// Connects fd to the running program's socket; the running program's loop runs meanwhile, so a
// full backlog empties.
bool connectTo(const platform::UniqueFd& fd, const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    for (int tries = 0; tries < 1000; ++tries) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        if (errno != EAGAIN) {
            return false;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

// Whether the running program has closed fd's connection (without waiting).
bool closedByProgram(const platform::UniqueFd& fd) {
    char byte = 0;
    const ssize_t got = ::recv(fd.get(), &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

class SingleProgramTest : public testing::Test {
protected:
    std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
    MainQueue queue_{clock_};
};

TEST_F(SingleProgramTest, ALaterStartOpensTheRunningProgramsPanelAndEnds) {
    SingleProgram running(instanceIn("single-handover"));
    ASSERT_EQ(running.start([] {}), Start::Run);
    int opened = 0;
    const auto serving = running.serve(queue_, [&] { ++opened; });
    ASSERT_NE(serving, nullptr);

    for (int start = 1; start <= 2; ++start) {
        SingleProgram later(instanceIn("single-handover"));
        EXPECT_EQ(startElsewhere(later, [] {}), Start::HandedOver);
        EXPECT_EQ(opened, start);
    }
}

// The running program is still launching: the later start waits, and runs once it has gone (it
// moved itself and quit).
// Peers that connect and say nothing hold up neither the program nor a real later start; they
// are dropped after the request timeout, the oldest first when too many wait.
TEST_F(SingleProgramTest, SilentPeersHoldUpNothingAndAreDroppedInTime) {
    const platform::ProgramInstance instance = instanceIn("single-silent-peers");
    SingleProgram running(instanceIn("single-silent-peers"));
    ASSERT_EQ(running.start([] {}), Start::Run);
    int opened = 0;
    const auto serving = running.serve(queue_, [&] { ++opened; });
    ASSERT_NE(serving, nullptr);
    std::vector<platform::UniqueFd> silent;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(client());
        ASSERT_TRUE(connectTo(silent.back(), instance.socketPath()));
    }
    // Each pass of the loop accepts one: the backlog is empty before the later start connects.
    for (int i = 0; i < 32; ++i) {
        QCoreApplication::processEvents();
    }

    SingleProgram later(instanceIn("single-silent-peers"));
    int pauses = 0;
    EXPECT_EQ(startElsewhere(later, [&] { ++pauses; }), Start::HandedOver);
    EXPECT_EQ(pauses, 0) << "the later start was not answered at once";
    EXPECT_EQ(opened, 1);

    const auto closed = [&] {
        std::size_t count = 0;
        for (const auto& fd : silent) {
            count += closedByProgram(fd) ? 1 : 0;
        }
        return count;
    };
    // The later start took a place among the waiting peers while its request came.
    const std::size_t pushedOut = silent.size() + 1 - SingleProgram::kMaxPending;
    EXPECT_EQ(closed(), pushedOut);
    clock_->advance(SingleProgram::kRequestTimeout - std::chrono::milliseconds(1));
    queue_.runDue();
    EXPECT_EQ(closed(), pushedOut);
    clock_->advance(std::chrono::milliseconds(1));
    queue_.runDue();
    EXPECT_EQ(closed(), silent.size());
}

// At the descriptor limit the program closes the connection it cannot take instead of seeing it
// again at once, pauses accepting on the queue's clock, logs it once, and answers again once
// descriptors are free.
TEST_F(SingleProgramTest, OutOfDescriptorsTheProgramTurnsAStartAwayAndPauses) {
#ifdef VELMORA_SANITIZE_UNDEFINED
    GTEST_SKIP() << "the undefined-behaviour checks need descriptors of their own to look at an "
                    "object, and the test takes every one";
#endif
    const platform::ProgramInstance instance = instanceIn("single-no-descriptors");
    SingleProgram running(instanceIn("single-no-descriptors"));
    ASSERT_EQ(running.start([] {}), Start::Run);
    const auto serving = running.serve(queue_, [] {});
    ASSERT_NE(serving, nullptr);
    const platform::UniqueFd first = client();
    const platform::UniqueFd second = client();

    // The program's log goes to a file meanwhile.
    const fs::path logFile = test::sandbox() / "single-no-descriptors.log";
    platform::UniqueFd savedStderr(::dup(STDERR_FILENO));
    {
        const platform::UniqueFd log(
            ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(log);
        ASSERT_EQ(::dup2(log.get(), STDERR_FILENO), STDERR_FILENO);
    }
    // Every descriptor under a lowered limit is taken.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<platform::UniqueFd> filler;
    for (platform::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd;
         fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC))) {
        filler.push_back(std::move(fd));
    }
    const bool exhausted = errno == EMFILE;

    const bool firstTurnedAway = connectTo(first, instance.socketPath()) &&
                                 QTest::qWaitFor([&] { return closedByProgram(first); }, 5000);
    // Paused: the next connection waits until the pause is over.
    const bool secondConnected = connectTo(second, instance.socketPath());
    QCoreApplication::processEvents();
    const bool secondWaitedForThePause = !closedByProgram(second);
    clock_->advance(SingleProgram::kPause);
    queue_.runDue();
    const bool secondTurnedAway = QTest::qWaitFor([&] { return closedByProgram(second); }, 5000);

    filler.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_EQ(::dup2(savedStderr.get(), STDERR_FILENO), STDERR_FILENO);
    ASSERT_TRUE(exhausted);
    EXPECT_TRUE(firstTurnedAway);
    EXPECT_TRUE(secondConnected);
    EXPECT_TRUE(secondWaitedForThePause);
    EXPECT_TRUE(secondTurnedAway);

    clock_->advance(SingleProgram::kPause);
    queue_.runDue();
    SingleProgram later(instanceIn("single-no-descriptors"));
    EXPECT_EQ(startElsewhere(later, [] {}), Start::HandedOver);

    std::ifstream logged(logFile);
    int lines = 0;
    for (std::string line; std::getline(logged, line);) {
        lines += line.find("Out of file descriptors") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
}

TEST_F(SingleProgramTest, ALaterStartWaitsForALaunchingProgramAndRunsOnceItIsGone) {
    auto launching = std::make_unique<SingleProgram>(instanceIn("single-wait"));
    ASSERT_EQ(launching->start([] {}), Start::Run);
    SingleProgram later(instanceIn("single-wait"));
    int pauses = 0;
    EXPECT_EQ(later.start([&] {
        if (++pauses == 3) {
            launching.reset();
        }
    }),
              Start::Run);
    EXPECT_EQ(pauses, 3);
}

TEST_F(SingleProgramTest, ARunningProgramThatNeverAnswersEndsTheLaterStart) {
    SingleProgram silent(instanceIn("single-silent"));
    ASSERT_EQ(silent.start([] {}), Start::Run);
    SingleProgram later(instanceIn("single-silent"));
    int pauses = 0;
    EXPECT_EQ(later.start([&] { ++pauses; }), Start::NoAnswer);
    EXPECT_EQ(pauses, SingleProgram::kTries - 1);
}

TEST_F(SingleProgramTest, WithoutAPrivateFolderTheProgramRunsUnchecked) {
    SingleProgram first(platform::ProgramInstance({}, "app"));
    SingleProgram second(platform::ProgramInstance({}, "app"));
    EXPECT_EQ(first.start([] {}), Start::Run);
    EXPECT_EQ(second.start([] {}), Start::Run);
}

}  // namespace
}  // namespace velmora
