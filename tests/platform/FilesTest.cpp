/*
 * Tests the file helpers against real files in a sandbox folder. readFile is checked for the errno
 * it reports on missing paths, folders, paths below a file, empty and large files, and for
 * refusing FIFOs, devices and files over a byte limit. writeAtomically is checked for replacing a
 * file whole, for naming the step that failed, and for leaving the folder unchanged when it fails.
 * The file also checks the wording of describeFailure and the modes that ensureFolder gives.
 * FileSizeLimit lowers the process's file size limit around a single write so that the write step
 * fails on demand.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/HostileFiles.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// The folder is created if missing but never emptied, so files from an earlier run in the same
// sandbox stay.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = test::sandbox() / "files" / name;
    fs::create_directories(folder);
    return folder;
}

void putFile(const fs::path& path, const std::string& bytes) {
    // Opening with trunc in binary mode makes the file hold exactly these bytes, with no newline
    // translation.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration; a file that cannot
    // be opened reads as an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names come in directory iteration order, so listings are only compared with a single name or
// with an earlier listing of the same unchanged folder.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type; if
    // stat fails, st stays zeroed and 0 is returned after the failed expectation.
    return st.st_mode & 07777;
}

// Limits the size of files this process may write, so that writing more fails with EFBIG.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored because exceeding RLIMIT_FSIZE otherwise raises that signal, whose
    // default action ends the process; with it ignored, the write fails with EFBIG instead. Only
    // the soft limit changes and the hard limit is kept.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The saved limit is restored before the saved handler, so SIGXFSZ is never back at its old
    // action while the low limit still applies.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }
    // Copying is deleted so that the saved state is restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t savedSignal_ = SIG_DFL;
};

TEST(Files, ReadTellsMissingFromUnreadable) {
    const fs::path folder = freshFolder("read");
    putFile(folder / "empty", "");
    putFile(folder / "plain", "x");
    // Larger than one read, with no two chunks alike, so that a lost or repeated chunk shows.
    std::string large;
    // Appends "0,", "1,", "2,", and so on until at least 100000 bytes are written; each number
    // appears once.
    for (int i = 0; large.size() < 100000; ++i) {
        large += std::to_string(i) + ',';
    }
    putFile(folder / "large", large);
    fs::create_directories(folder / "sub");

    const struct {
        fs::path file;
        int error;
        std::string bytes;
    } cases[] = {
        {folder / "missing", ENOENT, ""},
        {folder / "sub", EISDIR, ""},  // a folder opens but does not read
        {folder / "plain" / "below", ENOTDIR, ""},
        {folder / "empty", 0, ""},
        {folder / "large", 0, large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // No limit is passed here, so the 100000-byte file must fit within readFile's default
        // limit.
        const Files::ReadResult result = Files::readFile(c.file);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.bytes, c.bytes);
    }
}

// Shared folders may hold anything: a FIFO must not stall the reader, a device must not feed it
// without end, and a file larger than the reader's limit is refused without being read.
TEST(Files, ReadRefusesWhatIsNotASmallRegularFile) {
    const fs::path folder = freshFolder("hostile");
    // This file and the next sit on either side of the 1000-byte limit used below: 1000 bytes is
    // read and 1001 is refused with EFBIG.
    putFile(folder / "limit", std::string(1000, 'x'));
    putFile(folder / "over", std::string(1001, 'x'));
    ASSERT_TRUE(test::makeHostile(folder / "fifo", test::Hostile::Fifo, ""));
    ASSERT_TRUE(test::makeHostile(folder / "zero", test::Hostile::LinkToDevZero, ""));
    // The relative target resolves against the link's own folder, so the link points to "limit".
    fs::create_symlink("limit", folder / "link");

    const struct {
        const char* name;
        int error;
        const char* description;
    } cases[] = {
        {"fifo", EINVAL, "fifo is not a regular file"},
        {"zero", EINVAL, "zero is not a regular file"},
        {"over", EFBIG, "over is larger than 1000 bytes"},
        {"limit", 0, ""},
        {"link", 0, ""},  // a link to a regular file reads as that file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Files::ReadResult result = Files::readFile(folder / c.name, 1000);
        EXPECT_EQ(result.error, c.error);
        // Both successful cases read the 1000-byte file, because "link" points to "limit".
        if (c.error == 0) {
            EXPECT_EQ(result.bytes, std::string(1000, 'x'));
        } else {
            EXPECT_EQ(result.bytes, "");
            EXPECT_EQ(Files::describeReadFailure(folder / c.name, result, 1000), c.description);
        }
    }
}

TEST(Files, WriteReplacesWholeAndLeavesNoTemporaryFile) {
    const fs::path folder = freshFolder("write");
    // The longest name the file system takes: the temporary name must still fit beside it.
    for (const std::string& name : {std::string("state.json"), std::string(NAME_MAX, 'n')}) {
        SCOPED_TRACE(name.size());
        const fs::path target = folder / name;
        // Each flush mode starts again from old content that is longer than "new", so a write that
        // did not truncate would leave a tail behind.
        for (const Files::Flush flush : {Files::Flush::No, Files::Flush::BeforeRename}) {
            putFile(target, "old content, longer than the new");
            const Files::WriteResult result = Files::writeAtomically(target, "new", flush);
            EXPECT_EQ(result.error, 0);
            EXPECT_EQ(result.step, "");
            EXPECT_EQ(fileContent(target), "new");
            // Only the target remains, so the temporary name was removed or renamed away, even
            // next to a NAME_MAX-long name.
            EXPECT_EQ(entries(folder), std::vector<std::string>{name});
        }
        // Removed so that the listing for the next name holds only that name.
        fs::remove(target);
    }
}

TEST(Files, AFailedWriteNamesItsStepAndLeavesTheFolderAsItWas) {
    const fs::path folder = freshFolder("fail");
    putFile(folder / "state.json", "old");
    fs::create_directories(folder / "occupied" / "inside");
    const std::vector<std::string> before = entries(folder);

    const struct {
        fs::path target;
        rlim_t sizeLimit;  // 0: none
        const char* step;
        int error;
    } cases[] = {
        {folder / "missing" / "state.json", 0, "create", ENOENT},
        {folder / std::string(NAME_MAX + 1, 'n'), 0, "create", ENAMETOOLONG},
        {folder / "state.json", 8, "write", EFBIG},
        {folder / "occupied", 0, "rename", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Files::WriteResult result;
        {
            // The limit lives only in this block, so the normal limit is back before the checks
            // and before the next case writes anything.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
            }
            result = Files::writeAtomically(c.target, "longer than the size limit");
        }
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(entries(folder), before);  // no temporary file is left behind
        // The existing file keeps its old content and the occupied folder keeps its child,
        // whichever step failed.
        EXPECT_EQ(fileContent(folder / "state.json"), "old");
        EXPECT_TRUE(fs::exists(folder / "occupied" / "inside"));
    }
}

TEST(Files, DescribeFailureNamesTheFileTheStepAndTheError) {
    // The aggregate takes the errno first and the step name second.
    const Files::WriteResult result{EISDIR, "rename"};
    // Only the file name, without its folders, appears, followed by the step in parentheses and
    // the strerror text.
    EXPECT_EQ(Files::describeFailure(fs::path("/any/where/state.json"), result),
              "Could not write state.json (rename): Is a directory");
}

TEST(Files, EnsureFolderMakesPrivateFoldersAndLeavesExistingOnesAlone) {
    const fs::path base = freshFolder("folders");
    // The base gets 0755 to show that an existing folder keeps its mode.
    fs::permissions(base, fs::perms(0755));
    // With umask 022, a plain mkdir would give 0755, so the 0700 results show the function sets
    // the mode itself.
    const mode_t savedMask = ::umask(022);
    const bool made = Files::ensureFolder(base / "a" / "b");
    ::umask(savedMask);
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf(base), 0755u);
    EXPECT_EQ(modeOf(base / "a"), 0700u);
    EXPECT_EQ(modeOf(base / "a" / "b"), 0700u);
    EXPECT_TRUE(Files::ensureFolder(base / "a"));

    putFile(base / "plain", "x");
    // A regular file in the way, or a file as a parent, makes the call return false.
    EXPECT_FALSE(Files::ensureFolder(base / "plain"));
    EXPECT_FALSE(Files::ensureFolder(base / "plain" / "below"));
}

}  // namespace
}  // namespace velmora::platform
