#include "Velmora/extension/DetachedDaemon.h"

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace velmora
