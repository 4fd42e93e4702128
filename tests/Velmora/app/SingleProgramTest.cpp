#include "Velmora/app/SingleProgram.h"

#include <gtest/gtest.h>

#include <QTest>

#include <future>
#include <optional>

#include "tests/support/ChildProcess.h"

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

TEST(SingleProgramTest, ALaterStartOpensTheRunningProgramsPanelAndEnds) {
    SingleProgram running(instanceIn("single-handover"));
    ASSERT_EQ(running.start([] {}), Start::Run);
    int opened = 0;
    const auto serving = running.serve([&] { ++opened; });
    ASSERT_NE(serving, nullptr);

    for (int start = 1; start <= 2; ++start) {
        SingleProgram later(instanceIn("single-handover"));
        EXPECT_EQ(startElsewhere(later, [] {}), Start::HandedOver);
        EXPECT_EQ(opened, start);
    }
}

// The running program is still launching: the later start waits, and runs once it has gone (it
// moved itself and quit).
TEST(SingleProgramTest, ALaterStartWaitsForALaunchingProgramAndRunsOnceItIsGone) {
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

TEST(SingleProgramTest, ARunningProgramThatNeverAnswersEndsTheLaterStart) {
    SingleProgram silent(instanceIn("single-silent"));
    ASSERT_EQ(silent.start([] {}), Start::Run);
    SingleProgram later(instanceIn("single-silent"));
    int pauses = 0;
    EXPECT_EQ(later.start([&] { ++pauses; }), Start::NoAnswer);
    EXPECT_EQ(pauses, SingleProgram::kTries - 1);
}

TEST(SingleProgramTest, WithoutAPrivateFolderTheProgramRunsUnchecked) {
    SingleProgram first(platform::ProgramInstance({}, "app"));
    SingleProgram second(platform::ProgramInstance({}, "app"));
    EXPECT_EQ(first.start([] {}), Start::Run);
    EXPECT_EQ(second.start([] {}), Start::Run);
}

}  // namespace
}  // namespace velmora
