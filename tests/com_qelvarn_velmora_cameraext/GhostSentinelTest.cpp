/*
 * Tests GhostSentinel against real folder trees built in a temporary directory: how one bundle
 * location is classified, how desktop entries are looked up across application folders, and how
 * both combine into a verdict. Scratch builds each tree and removes it afterwards. Further tests
 * check how candidate locations follow HOME, the XDG variables and an installer record kept beside
 * the daemon. The timed tests drive a sentinel made by create with a SerialQueue on a
 * VirtualClock, so checks fire only when the clock is advanced and the queue is drained.
 */
#include "com_qelvarn_velmora_cameraext/GhostSentinel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"
#include "tests/support/VirtualClock.h"

namespace velmora::cameraext {
namespace {

namespace fs = std::filesystem;
using GhostRule::PathSighting;
using GhostRule::Verdict;
using namespace std::chrono_literals;

// The sighting cases compare this identifier exactly, so a copy that differs only in letter case
// counts as foreign.
constexpr const char* kOurID = "com.qelvarn.velmora";

// A scratch folder of its own under the test's sandbox.
class Scratch {
public:
    Scratch() {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is kept in a
        // mutable string and passed through data().
        std::string pattern = (fs::temp_directory_path() / "ghost-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ec;
        // Owner permissions are added back first so that a folder a test closed can still be
        // emptied; the error_code overloads keep the destructor from throwing.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    [[nodiscard]] const fs::path& root() const { return root_; }

    // A bundle whose Info.json holds infoText (none: a bundle folder without Info.json).
    fs::path bundle(const std::string& name, const std::optional<std::string>& infoText) const {
        const fs::path bundle = root_ / name;
        // Info.json sits at <bundle>/share/velmora/Info.json; with no text the folder still exists
        // without the file, which gives the "bundle without Info.json" case.
        fs::create_directories(bundle / "share" / "velmora");
        if (infoText) {
            std::ofstream(bundle / "share" / "velmora" / "Info.json") << *infoText;
        }
        return bundle;
    }
    fs::path bundleWithID(const std::string& name, const std::string& id) const {
        // For id "org.example.other" this writes {"CFBundleIdentifier": "org.example.other",
        // "CFBundleVersion": "7"}.
        return bundle(name, R"({"CFBundleIdentifier": ")" + id + R"(", "CFBundleVersion": "7"})");
    }
    fs::path file(const std::string& name, const std::string& text = "") const {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the path is returned.
        std::ofstream(root_ / name) << text;
        return root_ / name;
    }
    fs::path folder(const std::string& name) const {
        fs::create_directories(root_ / name);
        return root_ / name;
    }

private:
    fs::path root_;
};

TEST(GhostSentinelTest, SightingOfOneLocation) {
    Scratch scratch;
    const fs::path regularFile = scratch.file("plain-file");
    struct Case {
        const char* name;
        fs::path path;
        PathSighting expected;
    };
    // Only an exact identifier match is OurApp and only a path that does not exist is Missing;
    // anything that exists but yields no string identifier, including a path under a regular file,
    // is Unreadable.
    const Case cases[] = {
        {"our app", scratch.bundleWithID("ours", kOurID), PathSighting::OurApp},
        {"identifier differs in case", scratch.bundleWithID("upper", "com.qelvarn.Velmora"),
         PathSighting::ForeignApp},
        {"foreign app", scratch.bundleWithID("foreign", "org.example.other"),
         PathSighting::ForeignApp},
        {"missing", scratch.root() / "nothing-here", PathSighting::Missing},
        {"under a regular file (ENOTDIR)", regularFile / "Velmora", PathSighting::Unreadable},
        {"bundle without Info.json", scratch.bundle("no-info", std::nullopt),
         PathSighting::Unreadable},
        {"Info.json without identifier", scratch.bundle("no-id", R"({"CFBundleVersion": "7"})"),
         PathSighting::Unreadable},
        {"identifier not a string", scratch.bundle("number-id", R"({"CFBundleIdentifier": 7})"),
         PathSighting::Unreadable},
        {"malformed Info.json", scratch.bundle("malformed", "{not json"), PathSighting::Unreadable},
        {"a plain file is no bundle", regularFile, PathSighting::Unreadable},
    };
    // sighting is static and needs neither a queue nor a sentinel.
    for (const auto& c : cases) {
        EXPECT_EQ(GhostSentinel::sighting(c.path, kOurID), c.expected) << c.name;
    }
}

TEST(GhostSentinelTest, DesktopEntryLookup) {
    Scratch scratch;
    const fs::path empty = scratch.folder("empty/applications");
    const fs::path withEntry = scratch.folder("data/applications");
    // The entry is named after the identifier with ".desktop" appended.
    std::ofstream(withEntry / "com.qelvarn.velmora.desktop") << "[Desktop Entry]\n";
    const fs::path notAFolder = scratch.file("not-a-folder");
    struct Case {
        const char* name;
        std::vector<fs::path> folders;
        std::optional<bool> expected;
    };
    // The search stops at the first hit, so a failing folder after it changes nothing; absent
    // folders count as searched, while a folder that is a regular file makes the answer nullopt
    // unless an earlier folder already held the entry.
    const Case cases[] = {
        {"found in the first folder", {withEntry, empty}, true},
        {"found in a later folder", {empty, scratch.root() / "absent", withEntry}, true},
        {"nowhere, missing folders count as searched", {empty, scratch.root() / "absent"}, false},
        {"no folders at all", {}, false},
        {"a folder that is a file cannot tell", {empty, notAFolder, withEntry}, std::nullopt},
        {"found before the folder that fails", {withEntry, notAFolder}, true},
    };
    platform::SerialQueue queue("ghost.test");
    for (const auto& c : cases) {
        // Capturing per case means the log check below sees only this case's output; only the
        // inconclusive case should print, with the ENOTDIR code in the message.
        testing::internal::CaptureStderr();
        // No callback is given because only the synchronous lookup is called.
        const auto sentinel = GhostSentinel::create(
            kOurID, queue, nullptr, {.bundles = {}, .applicationFolders = c.folders});
        EXPECT_EQ(sentinel->desktopEntryFindsApp(kOurID), c.expected) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.expected.has_value()) {
            EXPECT_EQ(log, "") << c.name;
        } else {
            EXPECT_EQ(log, "Velmora ghost: LS query failed (" + std::to_string(ENOTDIR) +
                               "), treating as inconclusive\n")
                << c.name;
        }
    }
}

TEST(GhostSentinelTest, VerdictOfOneCheck) {
    Scratch scratch;
    const fs::path ours = scratch.bundleWithID("ours", kOurID);
    const fs::path foreign = scratch.bundleWithID("foreign", "org.example.other");
    const fs::path missing = scratch.root() / "missing";
    const fs::path unreadable = scratch.file("file") / "Velmora";
    const fs::path noEntries = scratch.folder("apps-empty");
    const fs::path entries = scratch.folder("apps");
    std::ofstream(entries / "com.qelvarn.velmora.desktop") << "[Desktop Entry]\n";
    const fs::path failing = scratch.file("apps-broken");
    struct Case {
        const char* name;
        std::vector<fs::path> bundles;
        fs::path applications;
        Verdict expected;
    };
    // Our bundle in any place gives Present even when other parts fail; otherwise an unreadable
    // place or a failed lookup gives Inconclusive, a desktop entry alone gives Present, a foreign
    // bundle counts as nothing, and an empty bundle list gives Inconclusive.
    const Case cases[] = {
        {"nothing anywhere", {missing, missing}, noEntries, Verdict::Absent},
        {"our bundle in the second place", {missing, ours}, noEntries, Verdict::Present},
        {"our bundle though the lookup fails", {ours, unreadable}, failing, Verdict::Present},
        {"foreign bundle, nothing registered", {missing, foreign}, noEntries, Verdict::Absent},
        {"desktop entry only", {missing, missing}, entries, Verdict::Present},
        {"an unreadable location", {unreadable, missing}, noEntries, Verdict::Inconclusive},
        {"lookup cannot tell", {missing, missing}, failing, Verdict::Inconclusive},
        {"no locations", {}, noEntries, Verdict::Inconclusive},
    };
    platform::SerialQueue queue("ghost.test");
    // The failing lookups write to stderr, so output is captured across all cases and then
    // discarded.
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        const auto sentinel = GhostSentinel::create(
            kOurID, queue, nullptr, {.bundles = c.bundles, .applicationFolders = {c.applications}});
        EXPECT_EQ(sentinel->evaluate(kOurID), c.expected) << c.name;
    }
    (void)testing::internal::GetCapturedStderr();
}

TEST(GhostSentinelTest, PermissionDeniedIsUnreadable) {
    // Root ignores permission bits, so the closed folder would stay readable and the test would
    // prove nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    Scratch scratch;
    const fs::path closed = scratch.folder("closed");
    scratch.bundleWithID("closed/Velmora", kOurID);
    // With no permissions on the parent, looking up the bundle inside it fails with a permission
    // error instead of finding it.
    fs::permissions(closed, fs::perms::none);
    EXPECT_EQ(GhostSentinel::sighting(closed / "Velmora", kOurID), PathSighting::Unreadable);
    fs::permissions(closed, fs::perms::owner_all);
}

TEST(GhostSentinelTest, SystemLocationsFollowTheEnvironment) {
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    ::setenv("XDG_DATA_DIRS", "/one:relative::/two", 1);
    // The environment set above persists for later tests in the process. Bundle candidates come
    // from HOME and /opt; application folders are XDG_DATA_HOME and then each XDG_DATA_DIRS entry
    // with "applications" appended, skipping "relative" and the empty entry between the colons.
    auto locations = GhostSentinel::Locations::system({});
    EXPECT_EQ(
        locations.bundles,
        (std::vector<fs::path>{"/home/tester/Applications/Orbisk/Velmora", "/opt/Orbisk/Velmora",
                               "/home/tester/Applications/Velmora", "/opt/Velmora"}));
    EXPECT_EQ(locations.applicationFolders,
              (std::vector<fs::path>{"/data/home/applications", "/one/applications",
                                     "/two/applications"}));

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    // Without the XDG variables the folders fall back to HOME/.local/share, /usr/local/share and
    // /usr/share.
    locations = GhostSentinel::Locations::system({});
    EXPECT_EQ(locations.applicationFolders,
              (std::vector<fs::path>{"/home/tester/.local/share/applications",
                                     "/usr/local/share/applications", "/usr/share/applications"}));
}

// A program installed anywhere under an install root is found through the record the installer
// left beside the daemon; without a usable record only the usual places count.
TEST(GhostSentinelTest, TheBundleTheDaemonWasInstalledFromIsLookedAtFirst) {
    ::setenv("HOME", "/home/tester", 1);
    Scratch scratch;
    const fs::path program = scratch.bundleWithID("opt/tools/Velmora Studio", kOurID);
    const fs::path daemon = scratch.folder("staged/com.qelvarn.velmora.cameraext.systemextension");
    const std::vector<fs::path> usual{"/home/tester/Applications/Orbisk/Velmora",
                                      "/opt/Orbisk/Velmora", "/home/tester/Applications/Velmora",
                                      "/opt/Velmora"};
    struct Case {
        const char* name;
        std::optional<std::string> record;
        bool found;
    };
    // Only an absolute string path is put ahead of the usual places; a relative or non-string
    // value, a missing record, or one of the usual places (here with a trailing slash) leaves the
    // list unchanged.
    const Case cases[] = {
        {"recorded", R"({"installedFrom": ")" + program.string() + R"("})", true},
        {"no record", std::nullopt, false},
        {"relative path", R"({"installedFrom": "opt/tools/Velmora Studio"})", false},
        {"not a string", R"({"installedFrom": 7})", false},
        {"one of the usual places", R"({"installedFrom": "/opt/Velmora/"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the record left by the previous case so "no record" really has none.
        fs::remove(daemon / "Installation.json");
        if (c.record) {
            std::ofstream(daemon / "Installation.json") << *c.record;
        }
        const auto locations = GhostSentinel::Locations::system(daemon);
        std::vector<fs::path> expected = usual;
        if (c.found) {
            expected.insert(expected.begin(), program);
        }
        EXPECT_EQ(locations.bundles, expected);
    }

    // The program found there counts as present although no usual place holds it.
    platform::SerialQueue queue("ghost.test");
    std::ofstream(daemon / "Installation.json") << cases[0].record.value();
    auto locations = GhostSentinel::Locations::system(daemon);
    // An empty scratch folder replaces the system's application folders so that a desktop entry on
    // the test machine cannot make the verdict Present.
    locations.applicationFolders = {scratch.folder("applications")};
    const auto sentinel = GhostSentinel::create(kOurID, queue, nullptr, locations);
    EXPECT_EQ(sentinel->evaluate(kOurID), Verdict::Present);
    fs::remove_all(program);
    // evaluate reads the file system again on each call, so removing the program turns the same
    // sentinel's answer into Absent.
    EXPECT_EQ(sentinel->evaluate(kOurID), Verdict::Absent);
}

// The hourly check on virtual time: nothing at start, the first check one interval later, then
// one per interval; the streak counts absent checks and drops on any other verdict.
TEST(GhostSentinelTest, ChecksHourlyAndCountsTheStreak) {
    Scratch scratch;
    const fs::path location = scratch.root() / "Velmora";
    const fs::path applications = scratch.folder("applications");
    const auto clock = std::make_shared<platform::VirtualClock>();
    platform::SerialQueue queue("ghost.test", clock);
    std::vector<std::pair<Verdict, int>> reports;
    const auto sentinel =
        GhostSentinel::create(kOurID, queue,
                              [&](Verdict verdict, int streak) {
                                  // Reports are delivered on the sentinel's queue.
                                  EXPECT_TRUE(queue.isCurrent());
                                  reports.emplace_back(verdict, streak);
                              },
                              {.bundles = {location}, .applicationFolders = {applications}});
    sentinel->start(3600s);

    // After moving the clock, an empty sync drains the queue so that any check now due has run
    // before the assertions.
    const auto advance = [&](platform::Nanos by) {
        clock->advance(by);
        queue.sync([] {});
    };
    advance(3599s);
    EXPECT_TRUE(reports.empty());
    advance(1s);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), std::make_pair(Verdict::Absent, 1));
    advance(3600s);
    EXPECT_EQ(reports.back(), std::make_pair(Verdict::Absent, 2));

    // The provider resets the streak when the tray program speaks up.
    queue.sync([&] { sentinel->setStreak(0); });
    advance(3600s);
    EXPECT_EQ(reports.back(), std::make_pair(Verdict::Absent, 1));

    scratch.bundleWithID("Velmora", kOurID);
    advance(3600s);
    // A present bundle resets the streak to 0.
    EXPECT_EQ(reports.back(), std::make_pair(Verdict::Present, 0));
    fs::remove_all(location);
    advance(3600s);
    EXPECT_EQ(reports.back(), std::make_pair(Verdict::Absent, 1));
    EXPECT_EQ(reports.size(), 5u);

    // A check the system runs late is not repeated.
    advance(3 * 3600s + 1800s);
    EXPECT_EQ(reports.size(), 6u);
    advance(1800s);
    EXPECT_EQ(reports.size(), 7u);
    EXPECT_EQ(reports.back(), std::make_pair(Verdict::Absent, 3));
}

TEST(GhostSentinelTest, ReleasedSentinelChecksNoMore) {
    const auto clock = std::make_shared<platform::VirtualClock>();
    platform::SerialQueue queue("ghost.test", clock);
    int reports = 0;
    auto sentinel = GhostSentinel::create(kOurID, queue, [&](Verdict, int) { ++reports; },
                                          {.bundles = {}, .applicationFolders = {}});
    sentinel->start(60s);
    clock->advance(60s);
    queue.sync([] {});
    EXPECT_EQ(reports, 1);
    // Dropping the last reference stops the timer, so ten more intervals bring no report.
    sentinel.reset();
    clock->advance(600s);
    queue.sync([] {});
    EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace velmora::cameraext
