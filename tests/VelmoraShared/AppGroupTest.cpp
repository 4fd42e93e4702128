/*
 * Exercises the shared container used by both editions. AppFlavor picks the edition from an exact,
 * case-sensitive prefix of the bundle identifier. From that, AppGroup derives an identifier, a
 * private folder under the XDG data home, the state file, the clips folder and one shared defaults
 * suite. tidyContainer() must narrow the folder's mode and remove stale temporary files and unheld
 * partial movies, but only those whose names match this program's own patterns. It must never
 * follow a link, and it reports each step it took. The death tests show that every file operation
 * in SharedState, ClipLibrary and AppAliveLock stops with one message when the container cannot be
 * made, while identity and defaults still work.
 */
#include "VelmoraShared/AppGroup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "VelmoraShared/AppAliveLock.h"
#include "VelmoraShared/AppFlavor.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/SharedState.h"
#include "platform/Defaults.h"
#include "platform/FileLock.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDirectIdentifier = "K8D2MX5RQW.com.qelvarn.velmora";

TEST(AppFlavorTest, EditionFollowsTheStoreBasePrefixOnly) {
    const struct {
        std::string_view bundleId;
        std::string_view base;
    } cases[] = {
        {"", AppFlavor::directBase},
        {"com.qelvarn.velmora", AppFlavor::directBase},
        {"com.qelvarn.velmora.cameraext", AppFlavor::directBase},
        {"com.qelvarn.velmora-orbisk", AppFlavor::orbiskBase},
        {"com.qelvarn.velmora-orbisk.cameraext", AppFlavor::orbiskBase},
        {"com.qelvarn.velmora-orbis", AppFlavor::directBase},
        {"COM.QELVARN.VELMORA-ORBISK", AppFlavor::directBase},
        {"org.example.com.qelvarn.velmora-orbisk", AppFlavor::directBase},
    };
    // The store base alone, or extended with ".cameraext", picks the store edition. An empty
    // identifier, a shorter near-match, upper case or the base after another prefix all give the
    // direct base.
    for (const auto& c : cases) {
        EXPECT_EQ(AppFlavor::base(c.bundleId), c.base) << c.bundleId;
    }
}

TEST(AppFlavorTest, ProcessWithoutBundleIdentifierIsTheDirectEdition) {
    // The test process has no bundle identifier, so it runs as the direct edition and gets the
    // direct group identifier.
    EXPECT_EQ(AppFlavor::base(), AppFlavor::directBase);
    EXPECT_FALSE(AppFlavor::isOrbisk());
    EXPECT_EQ(AppGroup::identifier(), kDirectIdentifier);
}

TEST(AppGroupTest, ContainerIsAPrivateFolderUnderTheDataHome) {
    const fs::path expected =
        fs::path(std::getenv("XDG_DATA_HOME")) / "group-containers" / kDirectIdentifier;
    // The folder does not exist yet, so the call below is what creates it.
    EXPECT_FALSE(fs::exists(expected));

    EXPECT_EQ(AppGroup::containerURL(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may read, write or enter, so the permission bits must be exactly 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(AppGroup::stateFile(), expected / "state.json");
    // Asking for the state file's path does not create the file.
    EXPECT_FALSE(fs::exists(AppGroup::stateFile()));
}

constexpr const char* kClip = "0F8E2A44-5B1C-4D2E-9A7B-3C4D5E6F7A8B";
constexpr const char* kHeldClip = "7A0B1C2D-3E4F-4A5B-8C6D-9E0F1A2B3C4D";

// Builds a clip file name from a prefix, the clip id and a suffix; the prefix is "." for hidden
// temporary files and empty for movies. For example, "." with kClip and ".json.Zz9yY8" gives the
// clip's hidden JSON temporary file.
fs::path clipFile(const fs::path& folder, const std::string& prefix, const char* id,
                  const char* suffix) {
    return folder / (prefix + id + suffix);
}

// Writes one byte. When stale is set, it moves the modification time two minutes back, which the
// sweep treats as abandoned; an unmoved file counts as a write in progress.
void makeFile(const fs::path& path, bool stale) {
    std::ofstream(path) << "x";
    if (stale) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    }
}

// A writer killed in the middle of a write leaves its temporary file behind; the next start
// removes it, but never a young one (a write in progress) nor anything this program does not
// make. A partial movie goes whatever its age unless a writer holds it.
TEST(AppGroupTest, TidyingNarrowsTheContainerAndRemovesStaleTemporaryFiles) {
    const fs::path container = AppGroup::containerURL();
    const fs::path clips = AppGroup::clipsDirectory();
    const fs::path notify = container / ".notify";
    fs::create_directories(notify);
    // The defaults suite lives in a folder of its own, and the sweep tidies that folder too.
    const fs::path suiteFolder = AppGroup::defaults()->file().parent_path();
    fs::create_directories(suiteFolder);
    // A folder outside the container; the links made below point into it.
    const fs::path outside = test::sandbox() / "tidy-outside";
    fs::create_directories(outside);
    const struct {
        fs::path path;
        bool stale;
        bool removed;
    } files[] = {
        {container / ".state.json.a1B2c3", true, true},
        {clipFile(clips, ".", kClip, ".json.Zz9yY8"), true, true},
        {clipFile(clips, ".", kClip, "_thumb.jpg.0a1b2c"), true, true},
        {notify / ".com.qelvarn.velmora.stateChanged.q1w2e3", true, true},
        {suiteFolder / (".K8D2MX5RQW.com.qelvarn.velmora.json.abcdef"), true, true},
        {container / ".state.json.young1", false, false},  // a write in progress
        {container / "state.json", true, false},
        {container / ".hidden", true, false},
        {clipFile(clips, "", kClip, "_loop.tmp.mov"), false, true},
        {clipFile(clips, "", kClip, ".tmp.mov"), false, true},
        {clipFile(clips, "", kHeldClip, ".tmp.mov"), false, false},  // a recording in progress
        {clipFile(clips, "", kClip, ".mov"), true, false},
        {container / ".state.json.a1-2c3", true, false},
        // Other people's files that merely look like temporary files or partial movies.
        {clips / ".my-notes.backup", true, false},
        {suiteFolder / ".bashrc.backup", true, false},
        {container / ".notes.txt.abc123", true, false},
        {notify / ".other.program.q1w2e3", true, false},
        {clips / "download.tmp.mov", true, false},
        {clipFile(clips, "", kClip, "-copy.tmp.mov"), true, false},
        {clips / "0f8e2a44-5b1c-4d2e-9a7b-3c4d5e6f7a8b.tmp.mov", true, false},
        {clipFile(clips, ".", kClip, ".mov.abc123"), true, false},
        {outside / "target.tmp.mov", true, false},
    };
    // Each row gives a file, whether it is backdated and whether the sweep must remove it. The
    // kept rows show that any of these keeps a file: a hyphen in the random suffix, an unknown
    // base name, a lower-case id, extra text after the id, or a folder outside the container.
    for (const auto& f : files) {
        makeFile(f.path, f.stale);
    }
    // Links in our folders, named as ours, are neither followed nor removed.
    const fs::path linkedMovie =
        clipFile(clips, "", "1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6", ".tmp.mov");
    // Both link names fit the removable patterns, and the target is stale, so keeping the links
    // shows they are skipped rather than just unmatched.
    fs::create_symlink(outside / "target.tmp.mov", linkedMovie);
    const fs::path linkedTemporary = container / ".state.json.l1n2k3";
    fs::create_symlink(outside / "target.tmp.mov", linkedTemporary);

    // An exclusive lock on this partial movie marks it as being recorded, so the sweep must keep
    // it.
    const int held = platform::FileLock::open(clipFile(clips, "", kHeldClip, ".tmp.mov"), false);
    ASSERT_TRUE(platform::FileLock::tryLockExclusive(held));
    // Widening the container to 0755 gives the narrowing step something to do and report.
    fs::permissions(container, fs::perms(0755), fs::perm_options::replace);

    const std::vector<std::string> done = AppGroup::tidyContainer();
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(f.path), !f.removed) << f.path;
    }
    EXPECT_TRUE(fs::is_symlink(linkedMovie));
    EXPECT_TRUE(fs::is_symlink(linkedTemporary));
    struct stat info {};
    ASSERT_EQ(::stat(container.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Six reports in all: the narrowing, then one per folder swept. The second and fourth both
    // concern clips: two partial movies (kClip's .tmp.mov and _loop.tmp.mov) and two temporary
    // files (the .json and _thumb.jpg ones).
    ASSERT_EQ(done.size(), 6u) << testing::PrintToString(done);
    EXPECT_EQ(done[0], "Narrowed the App Group container's mode 0755 to 0700");
    EXPECT_EQ(done[1], "Removed 2 partial movie(s) that no writer holds from " + clips.string());
    EXPECT_EQ(done[3], "Removed 2 stale temporary file(s) from " + clips.string());

    EXPECT_EQ(AppGroup::tidyContainer(), std::vector<std::string>{});  // all in order now
    platform::FileLock::close(held);
}

// A user who moved the clips (or any of our folders) elsewhere and left a link in its place: the
// sweep never follows it, whatever the files there are called.
TEST(AppGroupTest, TidyingNeverFollowsALinkOutOfTheContainer) {
    const fs::path container = AppGroup::containerURL();
    const fs::path movedClips = test::sandbox() / "other-disk" / "clips";
    const fs::path movedNotify = test::sandbox() / "other-disk" / "notify";
    fs::create_directories(movedClips);
    fs::create_directories(movedNotify);
    // The real clips folder is removed first so that a directory link can take its name.
    fs::remove_all(container / "clips");
    fs::create_directory_symlink(movedClips, container / "clips");
    fs::create_directory_symlink(movedNotify, container / ".notify");
    const fs::path files[] = {
        clipFile(movedClips, "", kClip, ".tmp.mov"),
        clipFile(movedClips, "", kClip, "_loop.tmp.mov"),
        clipFile(movedClips, ".", kClip, ".json.Zz9yY8"),
        movedNotify / ".com.qelvarn.velmora.stateChanged.q1w2e3",
    };
    for (const fs::path& file : files) {
        makeFile(file, true);
    }

    // Every file behind the links is stale and named like the program's own, yet nothing is
    // removed or reported.
    EXPECT_EQ(AppGroup::tidyContainer(), std::vector<std::string>{});
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::is_symlink(container / "clips"));
}

TEST(AppGroupTest, RelativeDataHomeIsIgnored) {
    // A relative XDG_DATA_HOME is ignored, as the XDG base-directory rule asks, so the path falls
    // back to HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const fs::path expected =
        fs::path(std::getenv("HOME")) / ".local" / "share" / "group-containers" / kDirectIdentifier;
    EXPECT_EQ(AppGroup::containerURL(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST(AppGroupTest, ClipsDirectoryIsRecreatedAfterRemoval) {
    const fs::path clips = AppGroup::clipsDirectory();
    EXPECT_EQ(clips, AppGroup::containerURL() / "clips");
    ASSERT_TRUE(fs::is_directory(clips));

    fs::remove_all(clips);
    ASSERT_FALSE(fs::exists(clips));
    // A removed folder is made again on the next call, under the same path.
    EXPECT_EQ(AppGroup::clipsDirectory(), clips);
    EXPECT_TRUE(fs::is_directory(clips));
}

TEST(AppGroupTest, ClipsDirectoryThatCannotBeCreatedIsStillReturned) {
    const fs::path clips = AppGroup::containerURL() / "clips";
    // A regular file in the folder's place makes creation fail. The path is still returned, and
    // the library reads as empty instead of stopping.
    std::ofstream(clips) << "not a folder";
    EXPECT_EQ(AppGroup::clipsDirectory(), clips);
    EXPECT_TRUE(fs::is_regular_file(clips));
    EXPECT_TRUE(ClipLibrary::all().empty());
}

// Points the data home inside a regular file, so the container can never be made.
void breakContainer() {
    const fs::path blocker = test::sandbox() / "blocker";
    std::ofstream(blocker) << "x";
    // This path is absolute, so unlike a relative one it is used, and every directory created
    // under it fails.
    setenv("XDG_DATA_HOME", (blocker / "data").c_str(), 1);
}

using AppGroupDeathTest = ::testing::Test;

TEST_F(AppGroupDeathTest, EveryFileOperationStopsWithoutAContainer) {
    breakContainer();
    // EXPECT_DEATH takes a regular expression, which is why the dots are escaped.
    const std::string message =
        "App Group container not available\\. Check entitlements for "
        "K8D2MX5RQW\\.com\\.qelvarn\\.velmora\\.";
    EXPECT_DEATH((void)AppGroup::containerURL(), message);
    EXPECT_DEATH((void)AppGroup::clipsDirectory(), message);
    EXPECT_DEATH((void)SharedState::read(), message);
    EXPECT_DEATH(SharedState::fallback().write(), message);
    EXPECT_DEATH((void)ClipLibrary::all(), message);
    EXPECT_DEATH((void)ClipLibrary::clip("A"), message);
    EXPECT_DEATH(AppAliveLock::acquire(), message);
    EXPECT_DEATH((void)AppAliveLock::appIsRunning(), message);
}

TEST_F(AppGroupDeathTest, IdentityAndDefaultsNeedNoContainer) {
    breakContainer();
    EXPECT_EQ(AppGroup::identifier(), kDirectIdentifier);
    ASSERT_NE(AppGroup::defaults(), nullptr);
    // defaults() returns the same shared instance on every call, and its file is named after the
    // identifier plus ".json".
    EXPECT_EQ(AppGroup::defaults().get(), AppGroup::defaults().get());
    EXPECT_EQ(AppGroup::defaults()->file().filename(), std::string(kDirectIdentifier) + ".json");
}

}  // namespace
}  // namespace velmora
