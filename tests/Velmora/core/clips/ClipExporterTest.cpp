/*
 * Tests ClipExporter. proposedFileName builds a suggested name from a clip ID, exportMovie copies
 * a recorded movie to a chosen path and replaces whatever is there, and exportMovieAsync does the
 * copy on another thread and reports through a MainQueue. The fixture rebuilds a sandbox holding a
 * clips folder, with a movie and its loop variant, and an empty chosen folder. Each refused export
 * must throw ExportError with a one-line message and leave the old file, the folder listing and
 * both source movies byte-for-byte as they were.
 */
#include "Velmora/core/clips/ClipExporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Velmora/runtime/MainQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WithoutFileModeOverride.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& file, const std::string& bytes) {
    // Truncates and replaces any existing contents.
    std::ofstream(file, std::ios::binary) << bytes;
}

// Compared before and after an export, so a leftover temporary file would show as an extra name.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class ClipExporterTest : public testing::Test {
protected:
    ClipExporterTest() {
        // Clears the results of earlier runs so each test starts from the same files.
        fs::remove_all(root_);
        fs::create_directories(clips);
        fs::create_directories(chosen);
        // A movie larger than one copy buffer, so that a copy cut short would show.
        std::string bytes;
        // Appends "0,1,2,…" until the text reaches 200 000 bytes. The content varies, so a chunk
        // that is dropped, repeated or misplaced also changes the bytes.
        for (int i = 0; bytes.size() < 200'000; ++i) {
            bytes += std::to_string(i) + ',';
        }
        write(recorded, bytes);
        write(loop, "loop variant");
    }

    const fs::path root_ = test::sandbox() / "export";
    const fs::path clips = root_ / "clips";
    const fs::path chosen = root_ / "chosen";
    const fs::path recorded = clips / "3F2504E0-4F89-11D3-9A0C-0305E82C3301.mov";
    const fs::path loop = clips / "3F2504E0-4F89-11D3-9A0C-0305E82C3301_loop.mov";
};

TEST(ClipExporterNames, TheProposedNameCarriesTheFirstEightCharactersOfTheId) {
    const std::pair<const char*, const char*> cases[] = {
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "Velmora-3F2504E0.mov"},
        {"ABC", "Velmora-ABC.mov"},
        {"3F2504E0", "Velmora-3F2504E0.mov"},
        {"ÄÖÜ√12345678", "Velmora-ÄÖÜ√1234.mov"},  // characters, not bytes
    };
    // Longer IDs are cut to eight characters, and shorter IDs are kept whole.
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(ClipExporter::proposedFileName(id), name) << id;
    }
}

TEST_F(ClipExporterTest, ExportingReplacesAnExistingFileWithTheWholeMovie) {
    const fs::path destination = chosen / "Velmora-3F2504E0.mov";
    write(destination, "an older export");
    // The third argument lists the clip's own movies. The failure cases show that a destination
    // naming one of them is refused.
    ClipExporter::exportMovie(recorded, destination, {recorded, loop});
    EXPECT_EQ(bytesOf(destination), bytesOf(recorded));
    // Nothing is left beside it, and the file is readable like any other the user saves.
    EXPECT_EQ(namesIn(chosen), std::set<std::string>{"Velmora-3F2504E0.mov"});
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    // The export must be readable by its owner and must be a regular file, not a link or folder.
    EXPECT_NE(st.st_mode & S_IRUSR, 0U);
    EXPECT_EQ(st.st_mode & S_IFMT, static_cast<mode_t>(S_IFREG));
    // The source stays.
    EXPECT_TRUE(fs::exists(recorded));
}

TEST_F(ClipExporterTest, AFailedExportLeavesTheOldFileAsItWas) {
    struct Case {
        const char* name;
        fs::path movie;
        fs::path destination;
        bool readOnlyFolder;
    };
    const fs::path older = chosen / "older.mov";
    // Each case runs against a fresh older.mov and must fail without touching it. The "other path"
    // case reaches the recorded movie through "clips/../clips".
    const Case cases[] = {
        {"the movie is missing", clips / "gone.mov", older, false},
        {"the folder is read-only", recorded, older, true},
        {"the destination is the movie itself", recorded, recorded, false},
        {"the destination is the clip's other movie", loop, recorded, false},
        {"the same movie by another path", recorded, clips / ".." / "clips" / recorded.filename(),
         false},
        {"the destination is a folder", recorded, chosen / "folder", false},
        {"the folder does not exist", recorded, chosen / "missing" / "x.mov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(older, "an older export");
        // Recreated every pass because one case aims at this folder and checks it survives.
        fs::create_directories(chosen / "folder");
        const auto before = namesIn(chosen);
        const std::string recordedBytes = bytesOf(recorded);
        const std::string loopBytes = bytesOf(loop);
        {
            // The guard is engaged only for the read-only case and ends with this block, before
            // permissions are restored below.
            std::optional<test::WithoutFileModeOverride> asPlainUser;
            if (c.readOnlyFolder) {
                fs::permissions(chosen, fs::perms::owner_read | fs::perms::owner_exec);
                asPlainUser.emplace();
            }
            try {
                ClipExporter::exportMovie(c.movie, c.destination, {recorded, loop});
                ADD_FAILURE() << "exported";
            } catch (const ClipExporter::ExportError& error) {
                EXPECT_FALSE(std::string(error.what()).empty());
                // The message must be non-empty and fit on one line.
                EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
            }
        }
        // Restores write access so the next case can rewrite older.mov.
        fs::permissions(chosen, fs::perms::owner_all);
        EXPECT_EQ(bytesOf(older), "an older export");
        EXPECT_EQ(namesIn(chosen), before);
        EXPECT_EQ(bytesOf(recorded), recordedBytes);
        EXPECT_EQ(bytesOf(loop), loopBytes);
        EXPECT_TRUE(fs::is_directory(chosen / "folder"));
    }
}

TEST_F(ClipExporterTest, TheAsynchronousExportReportsOnTheMainQueue) {
    MainQueue mainQueue;
    std::vector<std::optional<std::string>> results;
    const auto done = [&](std::optional<std::string> error) {
        EXPECT_TRUE(mainQueue.isCurrent());
        results.push_back(std::move(error));
    };
    auto good = ClipExporter::exportMovieAsync(recorded, chosen / "a.mov", {}, mainQueue, done);
    // Waiting for the first export before starting the second fixes the order of the two reports.
    good.wait();
    auto bad =
        ClipExporter::exportMovieAsync(clips / "gone.mov", chosen / "b.mov", {}, mainQueue, done);
    bad.wait();
    // Both copies have finished, yet nothing has been reported, so the callbacks must still be
    // waiting on the main queue.
    EXPECT_TRUE(results.empty()) << "reported on the main queue, not on the copy's thread";
    mainQueue.runDue();
    ASSERT_EQ(results.size(), 2U);
    // No value means success, and a string means the export failed.
    EXPECT_FALSE(results[0].has_value());
    EXPECT_EQ(bytesOf(chosen / "a.mov"), bytesOf(recorded));
    ASSERT_TRUE(results[1].has_value());
    EXPECT_FALSE(fs::exists(chosen / "b.mov"));
}

}  // namespace
}  // namespace velmora
