/*
 * Tests ClipImporter, which copies a picked movie into AppGroup's clips directory under a new
 * 36-character uppercase ID, reads its displayed size and duration, and records the clip in
 * ClipLibrary. Failures come as either ImportError, which carries a code, or LoadError. Each
 * failure must leave both the clips directory and the library as they were. A child process under
 * a file-size limit shows that an import killed mid-copy leaves only a ".tmp.mov" partial file,
 * which AppGroup::tidyContainer removes only once no writer holds it. The async variant must
 * deliver its result on the main queue.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "Velmora/core/clips/ClipImporter.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "platform/PixelBuffer.h"
#include "platform/media/JpegImage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Code = ClipImporter::ImportError::Code;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Snapshot of the clips directory, compared before and after imports.
std::set<std::string> clipFiles() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(AppGroup::clipsDirectory())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A copy of a movie whose headers claim no duration at all (movie, track and media headers and
// the edit list), though its frames are all there.
bool writeMovieWithoutDuration(const fs::path& path) {
    // Writes a normal clip beside the target, then patches its bytes. The offsets count from the
    // box's four-letter type in version 0 layout. For example, mvhd's type is followed by 4 bytes
    // of version and flags, then creation time, modification time and timescale, so the duration
    // starts 20 bytes after the type. It returns false if the clip cannot be written or a box is
    // missing or not version 0.
    const fs::path plain = path.string() + ".plain";
    if (!test::writeIndexedClip(plain, 15, 320, 180, false)) {
        return false;
    }
    std::string bytes = bytesOf(plain);
    const struct {
        const char* box;
        std::size_t offset;  // of the 32-bit duration from the box's type, version 0 boxes
    } fields[] = {{"mvhd", 20}, {"tkhd", 24}, {"mdhd", 20}, {"elst", 12}};
    for (const auto& field : fields) {
        const std::size_t at = bytes.find(field.box);
        // The byte right after the type is the version, and the offsets hold only when it is 0.
        if (at == std::string::npos || bytes[at + 4] != 0) {
            return false;
        }
        // Overwrites the 4-byte duration with zeros in the first box of each type found.
        bytes.replace(at + field.offset, 4, std::string(4, '\0'));
    }
    std::ofstream(path, std::ios::binary) << bytes;
    fs::remove(plain);
    return true;
}

// Creates the sandbox's picked folder on each call, so any test can use it first.
fs::path picked(const std::string& name) {
    const fs::path folder = test::sandbox() / "picked";
    fs::create_directories(folder);
    return folder / name;
}

TEST(ClipImporterTest, CopiesTheMovieUnchangedAndStoresItsDisplayedSize) {
    // A portrait phone movie: stored landscape, turned a quarter by its display matrix.
    const fs::path source = picked("portrait.mp4");
    // Stored 640×360 and turned by 90 degrees, so the displayed size expected below is 360×640.
    ASSERT_TRUE(test::writeRotatedClip(source, 30, 640, 360, 90));

    const ClipMetadata clip = ClipImporter::importClip(source);
    EXPECT_EQ(clip.width, 360);
    EXPECT_EQ(clip.height, 640);
    EXPECT_NEAR(clip.durationSeconds, 1.0, 1e-6);
    EXPECT_EQ(clip.id.size(), 36U);
    // The ID must already be in uppercase.
    EXPECT_EQ(clip.id, QString::fromStdString(clip.id).toUpper().toStdString());
    EXPECT_FALSE(clip.name.has_value());
    EXPECT_FALSE(clip.hasLoopVariant);
    EXPECT_FALSE(clip.loopStyle.has_value());
    EXPECT_FALSE(clip.loopDurationSeconds.has_value());

    EXPECT_EQ(clip.movURL(), AppGroup::clipsDirectory() / (clip.id + ".mov"));
    EXPECT_EQ(bytesOf(clip.movURL()), bytesOf(source));
    // The library's stored record must equal the returned metadata.
    EXPECT_EQ(ClipLibrary::clip(clip.id), clip);

    // The same file again is another clip.
    const ClipMetadata again = ClipImporter::importClip(source);
    EXPECT_NE(again.id, clip.id);
    // Two clips in total, which relies on this test starting with an empty library.
    EXPECT_EQ(ClipLibrary::all().size(), 2U);
}

TEST(ClipImporterTest, FailuresLeaveNothingBehind) {
    const fs::path audio = picked("audio.mov");
    const fs::path cutEnd = picked("cut-index-at-end.mov");
    const fs::path cutFirst = picked("cut-index-first.mov");
    const fs::path text = picked("notes.mov");
    const fs::path picture = picked("photo.mp4");
    const fs::path endless = picked("no-duration.mov");
    ASSERT_TRUE(writeMovieWithoutDuration(endless));
    ASSERT_TRUE(test::writeAudioOnlyMovie(audio));
    ASSERT_TRUE(test::writeTruncatedClip(cutEnd, false));
    ASSERT_TRUE(test::writeTruncatedClip(cutFirst, true));
    ASSERT_TRUE(test::writeNonMovieFile(text));
    {
        const auto jpeg =
            platform::JpegImage::encode(*platform::PixelBuffer::create(64, 64, 0xFF2080C0u), 0.8);
        ASSERT_TRUE(jpeg.has_value());
        std::ofstream(picture, std::ios::binary) << *jpeg;
    }

    const auto filesBefore = clipFiles();
    const auto clipsBefore = ClipLibrary::all().size();
    enum class Expect { NoVideoTrack, CopyFailed, LoadError };
    const struct {
        fs::path source;
        Expect expect;
        // Cases with no reason only check the exception type, since finding an empty string always
        // succeeds.
        std::string reason = "";  // part of a LoadError's description
    } cases[] = {
        {audio, Expect::NoVideoTrack},
        {cutEnd, Expect::LoadError},
        // Opens, but its index points past the end of the file.
        {cutFirst, Expect::LoadError, "truncated"},
        {text, Expect::LoadError},
        {picture, Expect::LoadError},  // a picture named like a movie
        {endless, Expect::LoadError, "duration"},
        {picked("missing.mov"), Expect::CopyFailed},
        {test::sandbox() / "picked", Expect::CopyFailed},  // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            ClipImporter::importClip(c.source);
            ADD_FAILURE() << "imported";
        } catch (const ClipImporter::ImportError& error) {
            // Any ImportError code other than NoVideoTrack counts as CopyFailed here.
            EXPECT_EQ(c.expect, error.code() == Code::NoVideoTrack ? Expect::NoVideoTrack
                                                                   : Expect::CopyFailed);
            EXPECT_STRNE(error.what(), "");
        } catch (const ClipImporter::LoadError& error) {
            EXPECT_EQ(c.expect, Expect::LoadError) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // Checked after every case, so one leftover file or record fails the case that caused it.
        EXPECT_EQ(clipFiles(), filesBefore);
        EXPECT_EQ(ClipLibrary::all().size(), clipsBefore);
    }
}

// Imports a file four times larger than the file-size limit lets it write: the copy stops at the
// limit and stays there, its signal caught and never returned from, until the parent kills it.
VELMORA_CHILD(importUntilKilled) {
    (void)AppGroup::clipsDirectory();
    // The handler never returns, so the write that crosses the limit never completes and the
    // partial file stays at the limit.
    struct sigaction stay {};
    stay.sa_handler = [](int) {
        for (;;) {
            ::pause();
        }
    };
    // 1 << 20 bytes, as both soft and hard limit: a quarter of the 4 MiB source.
    const rlimit limit{1 << 20, 1 << 20};
    if (::sigaction(SIGXFSZ, &stay, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // Exit code 10 marks a setup failure, as distinct from an import that ended.
        return 10;
    }
    try {
        ClipImporter::importClip(args.at(0));
    } catch (...) {
    }
    // Reached only if the import ends instead of staying blocked, which the parent does not expect
    // since it kills the child.
    return 1;
}

// An import killed in the middle of its copy leaves no movie under a clip's name, only a partial
// copy, which the next start removes once no import holds it.
TEST(ClipImporterTest, AnImportKilledMidCopyLeavesNothingTheNextStartKeeps) {
    const fs::path source = picked("large.mov");
    // 4 << 20 bytes of one character. The content does not need to be a movie, because the test
    // only watches the copy.
    std::ofstream(source, std::ios::binary) << std::string(std::size_t{4} << 20, 'v');
    const auto before = clipFiles();
    // Finds a new file of exactly 1 << 20 bytes, the copy stopped at the limit. The error_code
    // overload returns an error value instead of throwing, so the size simply fails to match if a
    // file vanishes during the scan.
    const auto copying = [&]() -> std::optional<fs::path> {
        for (const auto& entry : fs::directory_iterator(AppGroup::clipsDirectory())) {
            std::error_code ec;
            if (!before.contains(entry.path().filename().string()) &&
                fs::file_size(entry.path(), ec) == std::uintmax_t{1} << 20) {
                return entry.path();
            }
        }
        return std::nullopt;
    };
    // The exact line tidyContainer is expected to report after removing the single partial copy.
    const std::string swept = "Removed 1 partial movie(s) that no writer holds from " +
                              AppGroup::clipsDirectory().string();
    const auto sweep = [&] {
        const auto done = AppGroup::tidyContainer();
        return std::find(done.begin(), done.end(), swept) != done.end();
    };

    test::Child child("importUntilKilled", {source.string()});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(test::waitFor([&] { return copying().has_value(); }));
    const fs::path partial = *copying();
    EXPECT_TRUE(partial.filename().string().ends_with(".tmp.mov")) << partial;
    // While the child is alive and holds the file, tidying must leave it in place.
    EXPECT_FALSE(sweep()) << "a copy under way is left alone";
    EXPECT_TRUE(fs::exists(partial));

    child.kill(SIGKILL);
    // A death by signal is expected to be reported as 128 plus the signal number.
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    // The killed import recorded no clip, and after the sweep the directory matches its snapshot.
    EXPECT_TRUE(ClipLibrary::all().empty());
    EXPECT_TRUE(sweep());
    EXPECT_EQ(clipFiles(), before);
}

TEST(ClipImporterTest, AsyncImportReportsOnTheMainQueue) {
    MainQueue mainQueue;
    const fs::path good = picked("good.mov");
    ASSERT_TRUE(test::writeIndexedClip(good, 15, 320, 180));
    std::optional<ClipMetadata> imported;
    std::exception_ptr failure;
    int calls = 0;
    // Outcome holds either the imported metadata or the exception that ended the import.
    const auto done = [&](ClipImporter::Outcome outcome) {
        ++calls;
        EXPECT_TRUE(mainQueue.isCurrent());
        if (auto* clip = std::get_if<ClipMetadata>(&outcome)) {
            imported = *clip;
        } else {
            failure = std::get<std::exception_ptr>(outcome);
        }
    };
    auto first = ClipImporter::importClipAsync(good, mainQueue, done);
    auto second = ClipImporter::importClipAsync(picked("absent.mov"), mainQueue, done);
    first.wait();
    second.wait();
    // Both imports have finished, yet nothing has been reported, so the callbacks must still be
    // waiting on the main queue.
    EXPECT_EQ(calls, 0) << "reported on the main queue, not on the import's thread";
    mainQueue.runDue();
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->width, 320);
    EXPECT_NEAR(imported->durationSeconds, 0.5, 1e-6);
    ASSERT_TRUE(failure);
    // A missing source fails as an ImportError, which is carried as an exception_ptr and rethrown
    // here.
    EXPECT_THROW(std::rethrow_exception(failure), ClipImporter::ImportError);
}

}  // namespace
}  // namespace velmora
