/*
 * Checks how camera display names are cleaned. sanitize() trims white space at both ends and turns
 * each control or format character inside the name into one space. It gives the default name when
 * nothing is left, reads ill-formed UTF-8 as replacement characters, and cuts the result to forty
 * user-perceived characters after trimming. load() reads the displayName key from a given defaults
 * suite, or from the App Group suite when called with no argument, and sanitizes what it reads. A
 * null suite or a missing key gives the default.
 */
#include "VelmoraShared/CameraNameConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "VelmoraShared/AppGroup.h"
#include "platform/Defaults.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

constexpr const char* kNoBreakSpace = "\xC2\xA0";
constexpr const char* kEmSpace = "\xE2\x80\x83";
constexpr const char* kLineSeparator = "\xE2\x80\xA8";

// Joins count copies of piece, used to build names just over and just under the limit.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

TEST(CameraNameConfigTest, Constants) {
    EXPECT_EQ(CameraNameConfig::Key::displayName, "camera.displayName");
    EXPECT_EQ(CameraNameConfig::defaultName, "Velmora");
    EXPECT_EQ(CameraNameConfig::maxLength, 40);
}

TEST(CameraNameConfigTest, ControlCharactersBecomeOneSpaceEachAndEndsAreTrimmed) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each control character maps to its own space, so CR LF gives two spaces. The NUL case needs
    // the length-taking std::string constructor to keep its bytes after the NUL.
    const Case cases[] = {
        {"", "Velmora"},
        {"     ", "Velmora"},
        {"\t\n\r\n\t", "Velmora"},
        {"\xE2\x80\x8B\xEF\xBB\xBF", "Velmora"},  // zero-width space and byte-order mark (Cf)
        {"Ada\nLovelace", "Ada Lovelace"},
        {"Ada\n\nLovelace", "Ada  Lovelace"},
        {"Ada\r\nLovelace", "Ada  Lovelace"},
        {std::string("Ada\0Lovelace", 12), "Ada Lovelace"},
        {"Ada\xC2\x85Lovelace", "Ada Lovelace"},  // NEL, a C1 control
        {"  \tMy Cam \n", "My Cam"},
        // Man, woman, girl joined by zero-width joiners: each joiner becomes a space.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         "\xF0\x9F\x91\xA8 \xF0\x9F\x91\xA9 \xF0\x9F\x91\xA7"},
        // No-break space, em space and the line separator are trimmed at the ends only.
        {std::string(kNoBreakSpace) + "Ada" + kNoBreakSpace + "Cam" + kEmSpace + kLineSeparator,
         std::string("Ada") + kNoBreakSpace + "Cam"},
        {"Caf\xC3\xA9 Cam", "Caf\xC3\xA9 Cam"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CameraNameConfig::sanitize(c.in), c.out) << '"' << c.in << '"';
    }
}

TEST(CameraNameConfigTest, CutsAtFortyUserPerceivedCharacters) {
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators
    const std::string accented = "e\xCC\x81";                     // e + combining acute
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {repeated("a", 41), repeated("a", 40)},
        {repeated("a", 40), repeated("a", 40)},
        {repeated(flag, 40), repeated(flag, 40)},
        {repeated(flag, 41), repeated(flag, 40)},
        {repeated(accented, 45), repeated(accented, 40)},
        // The cut is not trimmed again.
        {repeated("a", 39) + " more", repeated("a", 39) + " "},
        // Trimming comes first, so leading spaces do not count.
        {"   " + repeated("b", 40), repeated("b", 40)},
    };
    // Length counts grapheme clusters, not bytes or code points. A flag made of two regional
    // indicators counts as one, as does an e with a combining accent, so 41 flags keep 40.
    for (const Case& c : cases) {
        EXPECT_EQ(CameraNameConfig::sanitize(c.in), c.out) << c.in;
    }
}

TEST(CameraNameConfigTest, IllFormedUtf8ReadsAsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(CameraNameConfig::sanitize("Ada\xFF"), "Ada" + replacement);
    EXPECT_EQ(CameraNameConfig::sanitize("\xC0"), replacement);
    // Fifty invalid bytes become fifty replacement characters, and the cut then keeps forty.
    EXPECT_EQ(CameraNameConfig::sanitize(repeated("\xFF", 50)), repeated(replacement, 40));
}

class CameraNameLoadTest : public ::testing::Test {
protected:
    // Each test gets its own suite file in the sandbox, which starts without the key.
    platform::Defaults suite_{test::sandbox() / "camera-suite.json"};
};

TEST_F(CameraNameLoadTest, MissingSuiteOrKeyGivesTheDefault) {
    EXPECT_EQ(CameraNameConfig::load(nullptr), "Velmora");
    EXPECT_EQ(CameraNameConfig::load(&suite_), "Velmora");
}

TEST_F(CameraNameLoadTest, StoredNamesAreCleanedOnRead) {
    const std::pair<nlohmann::json, std::string> cases[] = {
        {"Studio", "Studio"},
        {"   ", "Velmora"},
        {"  Desk\tCam\n", "Desk Cam"},
        {repeated("x", 60), repeated("x", 40)},
    };
    for (const auto& [stored, expected] : cases) {
        // Every case overwrites the same key, so the cases run one after another on one suite.
        ASSERT_TRUE(suite_.set(CameraNameConfig::Key::displayName, stored));
        EXPECT_EQ(CameraNameConfig::load(&suite_), expected) << stored.dump();
    }
}

TEST(CameraNameAppGroupTest, LoadReadsTheAppGroupSuite) {
    const auto& suite = AppGroup::defaults();
    ASSERT_NE(suite, nullptr);
    // Before anything is stored, the App Group suite has no name, which gives the default; spaces
    // around the stored name are trimmed on load.
    EXPECT_EQ(CameraNameConfig::load(), "Velmora");
    ASSERT_TRUE(suite->set(CameraNameConfig::Key::displayName, " Front Desk "));
    EXPECT_EQ(CameraNameConfig::load(), "Front Desk");
}

}  // namespace
}  // namespace velmora
