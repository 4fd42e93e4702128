#include "Velmora/runtime/LaunchAtLogin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/Velmora/support/ExtensionTestBed.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class LaunchAtLoginTest : public testing::Test {
protected:
    LaunchAtLogin make() {
        return LaunchAtLogin({configHome, "/opt/Velmora Apps/bin/velmora", "com.qelvarn.velmora"});
    }

    // A config folder of this test's own: the tests of one process share the sandbox.
    const fs::path configHome =
        test::sandbox() / testing::UnitTest::GetInstance()->current_test_info()->name() / "config";
};

TEST_F(LaunchAtLoginTest, SwitchingOnWritesAnEntryThatRunsTheProgramAndOffRemovesIt) {
    LaunchAtLogin login = make();
    EXPECT_EQ(login.entryFile(), configHome / "autostart/com.qelvarn.velmora.desktop");
    EXPECT_FALSE(login.isEnabled());

    ASSERT_TRUE(login.setEnabled(true));
    EXPECT_TRUE(login.isEnabled());
    const std::string entry = contents(login.entryFile());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/Velmora Apps/bin/velmora\"\n"), std::string::npos);

    ASSERT_TRUE(login.setEnabled(false));
    EXPECT_FALSE(fs::exists(login.entryFile()));
    EXPECT_FALSE(login.isEnabled());
    // Nothing to remove is no failure.
    EXPECT_TRUE(login.setEnabled(false));
}

TEST_F(LaunchAtLoginTest, TheStateIsWhatTheDesktopWillDo) {
    LaunchAtLogin login = make();
    fs::create_directories(login.entryFile().parent_path());
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nExec=velmora\n", true},
        {"[Desktop Entry]\nExec=velmora\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        // Keys of another group say nothing about the entry.
        {"[Desktop Entry]\nExec=velmora\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& [text, enabled] : cases) {
        std::ofstream(login.entryFile()) << text;
        EXPECT_EQ(login.isEnabled(), enabled) << text;
    }
    // A folder where the entry belongs is no entry.
    fs::remove(login.entryFile());
    fs::create_directories(login.entryFile());
    EXPECT_FALSE(login.isEnabled());
}

TEST_F(LaunchAtLoginTest, FailuresAreLoggedAndLeaveTheRealState) {
    test::LogCapture log("LaunchAtLogin");
    // The autostart folder cannot be made: a file holds its place.
    fs::create_directories(configHome);
    std::ofstream(configHome / "autostart") << "not a folder";
    LaunchAtLogin login = make();
    EXPECT_FALSE(login.setEnabled(true));
    EXPECT_FALSE(login.isEnabled());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error: Launch at login failed: could not create"))
        << lines[0];

    // No config folder at all.
    LaunchAtLogin nowhere({{}, "/opt/Velmora/bin/velmora", "com.qelvarn.velmora"});
    EXPECT_TRUE(nowhere.entryFile().empty());
    EXPECT_FALSE(nowhere.setEnabled(true));
    EXPECT_FALSE(nowhere.isEnabled());

    // A program path that an Exec line cannot carry.
    LaunchAtLogin odd({configHome / "other", "/opt/Vel\nmora/bin/velmora", "com.qelvarn.velmora"});
    EXPECT_FALSE(odd.setEnabled(true));
    EXPECT_FALSE(fs::exists(odd.entryFile()));
    EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace velmora
