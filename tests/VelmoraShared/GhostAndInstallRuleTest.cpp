/*
 * Tests two rules. GhostRule turns per-path sightings plus an optional launch-services answer into
 * a verdict, counts consecutive absences, and decides when to ghost and when to restore.
 * InstallLocationRule accepts only paths under /opt/ or under $HOME/Applications/, reading HOME on
 * each call. HomeOverride scopes HOME changes to one block.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "VelmoraShared/GhostRule.h"
#include "VelmoraShared/InstallLocationRule.h"

namespace velmora {
namespace {

using GhostRule::PathSighting;
using GhostRule::Verdict;

// Any OurApp sighting or a true answer means Present. Absent needs an explicit false with every
// path Missing or ForeignApp. An Unreadable path or an unknown answer otherwise gives
// Inconclusive, and an empty path list with false is Inconclusive too.
TEST(GhostRuleTest, VerdictNeedsAnExplicitNoAndEveryLocationEmptyOrForeign) {
    struct Case {
        std::vector<PathSighting> paths;
        std::optional<bool> launchServices;
        Verdict expected;
    };
    const std::vector<Case> cases = {
        {{PathSighting::Missing, PathSighting::Missing}, false, Verdict::Absent},
        {{PathSighting::Missing, PathSighting::Missing}, std::nullopt, Verdict::Inconclusive},
        {{PathSighting::Missing, PathSighting::Missing}, true, Verdict::Present},
        {{PathSighting::OurApp, PathSighting::Unreadable}, std::nullopt, Verdict::Present},
        {{PathSighting::Missing, PathSighting::OurApp}, false, Verdict::Present},
        {{PathSighting::ForeignApp, PathSighting::Missing}, false, Verdict::Absent},
        {{PathSighting::Unreadable, PathSighting::Missing}, false, Verdict::Inconclusive},
        {{PathSighting::ForeignApp, PathSighting::Unreadable}, false, Verdict::Inconclusive},
        {{}, false, Verdict::Inconclusive},
        {{}, true, Verdict::Present},
        {{}, std::nullopt, Verdict::Inconclusive},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(GhostRule::verdict(c.paths, c.launchServices), c.expected) << "case " << i;
    }
}

// Each Absent adds one to the previous count; any other verdict resets it to zero.
TEST(GhostRuleTest, StreakCountsOnlyConsecutiveAbsences) {
    EXPECT_EQ(GhostRule::streak(Verdict::Absent, 0), 1);
    EXPECT_EQ(GhostRule::streak(Verdict::Absent, 23), 24);
    EXPECT_EQ(GhostRule::streak(Verdict::Present, 23), 0);
    EXPECT_EQ(GhostRule::streak(Verdict::Inconclusive, 23), 0);
}

// Ghosting needs at least 24 consecutive absences and both flags false; one fewer, or either flag
// set, is refused.
TEST(GhostRuleTest, GhostsOnlyAfterADayOfAbsenceWhileIdle) {
    EXPECT_EQ(GhostRule::checksRequired, 24);
    EXPECT_TRUE(GhostRule::shouldGhost(24, false, false));
    EXPECT_TRUE(GhostRule::shouldGhost(100, false, false));
    EXPECT_FALSE(GhostRule::shouldGhost(23, false, false));
    EXPECT_FALSE(GhostRule::shouldGhost(24, true, false));
    EXPECT_FALSE(GhostRule::shouldGhost(24, false, true));
}

// Restoring happens only while ghosted and only on a verdict other than Absent; Inconclusive is
// enough.
TEST(GhostRuleTest, RestoresOnAnyVerdictButAbsentWhileGhosted) {
    EXPECT_TRUE(GhostRule::shouldRestore(Verdict::Inconclusive, true));
    EXPECT_TRUE(GhostRule::shouldRestore(Verdict::Present, true));
    EXPECT_FALSE(GhostRule::shouldRestore(Verdict::Absent, true));
    EXPECT_FALSE(GhostRule::shouldRestore(Verdict::Present, false));
    EXPECT_FALSE(GhostRule::shouldRestore(Verdict::Inconclusive, false));
}

// Sets HOME for one test and puts the sandbox's value back afterwards.
class HomeOverride {
public:
    // Saves any earlier HOME before changing it; a null value unsets HOME instead of setting it.
    explicit HomeOverride(const char* value) {
        if (const char* old = getenv("HOME")) {
            saved_ = old;
        }
        if (value == nullptr) {
            unsetenv("HOME");
        } else {
            setenv("HOME", value, 1);
        }
    }
    // Puts the saved value back, or unsets HOME if there was none, so no test leaks its HOME.
    ~HomeOverride() {
        if (saved_) {
            setenv("HOME", saved_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    // Copying is deleted so that the restore runs exactly once.
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

private:
    std::optional<std::string> saved_;
};

// The roots themselves are refused ("/opt", "$HOME/Applications"), but "/opt/" passes. Matching is
// case-sensitive and works by whole path components, so a sibling home whose name only extends
// HOME's, or "/optional", does not match.
TEST(InstallLocationRuleTest, AllowsOnlyPathsInsideTheInstallRoots) {
    const HomeOverride home("/home/ada");
    struct Case {
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        {"/opt/Velmora", true},
        {"/opt/", true},
        {"/home/ada/Applications/Velmora", true},
        {"/home/ada/Applications", false},
        {"/home/ada/applications/Velmora", false},
        {"/home/ada/Downloads/Velmora", false},
        {"/home/adam/Applications/Velmora", false},
        {"/optional/x", false},
        {"/opt", false},
        {"/Applications/Velmora", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstallLocationRule::allowsSystemExtension(c.path), c.allowed) << c.path;
    }
}

TEST(InstallLocationRuleTest, ReadsHomeAtEachCall) {
    {
        const HomeOverride home("/home/ada");
        EXPECT_TRUE(InstallLocationRule::allowsSystemExtension("/home/ada/Applications/Velmora"));
    }
    {
        // A trailing slash on HOME still matches, and the earlier home no longer does.
        const HomeOverride home("/home/bob/");
        EXPECT_FALSE(InstallLocationRule::allowsSystemExtension("/home/ada/Applications/Velmora"));
        EXPECT_TRUE(InstallLocationRule::allowsSystemExtension("/home/bob/Applications/Velmora"));
    }
}

// With HOME unset or empty, only the /opt/ root counts, and a relative path is refused.
TEST(InstallLocationRuleTest, WithoutHomeOnlyOptCounts) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        const HomeOverride home(value);
        EXPECT_TRUE(InstallLocationRule::allowsSystemExtension("/opt/Velmora"));
        EXPECT_FALSE(InstallLocationRule::allowsSystemExtension("/Applications/Velmora"));
        EXPECT_FALSE(InstallLocationRule::allowsSystemExtension("Applications/Velmora"));
    }
}

}  // namespace
}  // namespace velmora
