/*
 * Tests the clip record format and the clip folder. ClipMetadata is checked for its JSON encoding,
 * its strict decoding, the file paths derived from its id and loop flag, and its display name.
 * ClipLibrary is checked for save, lookup, listing and delete over the shared clips directory. The
 * helpers write movie and record files straight into that directory, so each test can lay out the
 * folder it needs, including broken, misplaced and misnamed entries. Several tests expect the
 * clips directory to be empty when they start.
 */
#include "VelmoraShared/ClipLibrary.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StorageError.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/SyscallRecorder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Duration 4.5 and a 1280 × 720 size are fixed, and name, loop style and loop duration are absent,
// so encode() leaves those three keys out and writes hasLoopVariant as false.
ClipMetadata makeClip(std::string id, double createdAt) {
    return ClipMetadata{std::move(id), Date(createdAt), 4.5,          1280,        720,
                        std::nullopt,  false,           std::nullopt, std::nullopt};
}

// Creates or truncates the file in binary mode and writes the bytes. Stream errors are not
// checked, so a failed write shows up later as a missing or short file.
void putFile(const fs::path& path, std::string_view bytes = "movie") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the whole file byte for byte. A missing file yields an empty string, because a failed
// stream produces no characters.
std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves the record and writes its movie, as a recording does.
void addClip(const ClipMetadata& clip) {
    putFile(clip.movURL());
    ClipLibrary::save(clip);
}

// Keeps the clips in their order, so comparing the result checks the ordering of all() as well as
// its members.
std::vector<std::string> ids(const std::vector<ClipMetadata>& clips) {
    std::vector<std::string> out;
    for (const auto& clip : clips) {
        out.push_back(clip.id);
    }
    return out;
}

// Sorted because directory_iterator gives no fixed order; this lets tests compare the folder's
// exact contents, stray files included.
std::vector<std::string> clipsFolder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(AppGroup::clipsDirectory())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The encoding uses two-space indentation and a fixed key order. Absent optionals are omitted
// rather than written as null, hasLoopVariant is written even when false, and whole-valued doubles
// keep a decimal point, as in 3.0.
TEST(ClipMetadataTest, EncodesPrettyKeysInOrderWithoutAbsentValues) {
    EXPECT_EQ(makeClip("A", 1.5).encode(),
              "{\n"
              "  \"id\": \"A\",\n"
              "  \"createdAt\": 1.5,\n"
              "  \"durationSeconds\": 4.5,\n"
              "  \"width\": 1280,\n"
              "  \"height\": 720,\n"
              "  \"hasLoopVariant\": false\n"
              "}");

    const ClipMetadata full{"B", Date(7.25), 3.0, 720, 1280, "Desk", true, "pingpong", 6.0};
    EXPECT_EQ(full.encode(),
              "{\n"
              "  \"id\": \"B\",\n"
              "  \"createdAt\": 7.25,\n"
              "  \"durationSeconds\": 3.0,\n"
              "  \"width\": 720,\n"
              "  \"height\": 1280,\n"
              "  \"name\": \"Desk\",\n"
              "  \"hasLoopVariant\": true,\n"
              "  \"loopStyle\": \"pingpong\",\n"
              "  \"loopDurationSeconds\": 6.0\n"
              "}");
    // Decoding the full encoding gives back an equal clip, so every field survives the round trip.
    EXPECT_EQ(ClipMetadata::decode(full.encode()), full);
}

// decode matches keys by name in any order, and it ignores unknown keys and nulls in optional
// keys. It accepts integral JSON numbers for doubles and 1280.0 for an integer size. It refuses a
// missing or non-boolean flag, a missing date, wrongly typed fields, a number too large for a
// double, a fractional size, a top-level array and empty input.
TEST(ClipMetadataTest, DecodesByNameAndRefusesMissingOrWrongFields) {
    const std::string base =
        R"("id":"A","createdAt":1.5,"durationSeconds":4.5,"width":1280,"height":720)";
    const auto with = [&](std::string_view extra) {
        return "{" + base + ",\"hasLoopVariant\":false" + std::string(extra) + "}";
    };
    const ClipMetadata plain = makeClip("A", 1.5);
    ClipMetadata named = plain;
    // The name is stored exactly as written, outer spaces kept; only displayName() trims.
    named.name = " Desk ";
    ClipMetadata integralNumbers = plain;
    integralNumbers.createdAt = Date(2);
    integralNumbers.durationSeconds = 3;

    const struct {
        std::string bytes;
        std::optional<ClipMetadata> expected;
    } cases[] = {
        {with(""), plain},
        {with(R"(,"name":null,"loopStyle":null,"loopDurationSeconds":null,"extra":[1])"), plain},
        {with(R"(,"name":" Desk ")"), named},
        {R"({"hasLoopVariant":false,"height":720,"width":1280,"durationSeconds":4.5,)"
         R"("createdAt":1.5,"id":"A"})",
         plain},
        {R"({"id":"A","createdAt":2,"durationSeconds":3,"width":1280.0,"height":720,)"
         R"("hasLoopVariant":false})",
         integralNumbers},
        {"{" + base + "}", std::nullopt},
        {"{" + base + R"(,"hasLoopVariant":null})", std::nullopt},
        {"{" + base + R"(,"hasLoopVariant":1})", std::nullopt},
        {R"({"id":"A","durationSeconds":4.5,"width":1,"height":1,"hasLoopVariant":false})",
         std::nullopt},
        {R"({"id":7,"createdAt":1,"durationSeconds":4.5,"width":1,"height":1,)"
         R"("hasLoopVariant":false})",
         std::nullopt},
        {R"({"id":"A","createdAt":"2024-01-01T00:00:00Z","durationSeconds":4.5,"width":1,)"
         R"("height":1,"hasLoopVariant":false})",
         std::nullopt},
        {R"({"id":"A","createdAt":1,"durationSeconds":1e999,"width":1,"height":1,)"
         R"("hasLoopVariant":false})",
         std::nullopt},
        {R"({"id":"A","createdAt":1,"durationSeconds":4.5,"width":1280.5,"height":1,)"
         R"("hasLoopVariant":false})",
         std::nullopt},
        {with(R"(,"name":5)"), std::nullopt},
        {with(R"(,"loopStyle":true)"), std::nullopt},
        {with(R"(,"loopDurationSeconds":"6")"), std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    // Printing the input bytes on failure shows which table row went wrong.
    for (const auto& c : cases) {
        EXPECT_EQ(ClipMetadata::decode(c.bytes), c.expected) << c.bytes;
    }
}

// All four paths sit in the clips directory. playbackURL() switches between the plain and the loop
// movie on hasLoopVariant alone.
TEST(ClipMetadataTest, LocationsFollowTheIdAndTheLoopFlag) {
    ClipMetadata clip = makeClip("C1", 0);
    const fs::path clips = AppGroup::clipsDirectory();
    EXPECT_EQ(clip.movURL(), clips / "C1.mov");
    EXPECT_EQ(clip.loopMovURL(), clips / "C1_loop.mov");
    EXPECT_EQ(clip.metadataURL(), clips / "C1.json");
    EXPECT_EQ(clip.playbackURL(), clips / "C1.mov");
    clip.hasLoopVariant = true;
    EXPECT_EQ(clip.playbackURL(), clips / "C1_loop.mov");
    // The loop path is chosen from the flag even though no such file exists, so callers cannot
    // rely on playbackURL() pointing at a real file.
    EXPECT_FALSE(fs::exists(clip.playbackURL()));
}

// Fixes the default locale and time zone, so the date fallback is formatted the same way on every
// machine. Parts of the text are matched, not the whole string.
TEST(ClipMetadataTest, DisplayNameTrimsTheNameOrFallsBackToTheDate) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // adoptDefault takes ownership of the zone that createTimeZone returns.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));

    ClipMetadata clip = makeClip("A", 0);  // 2001-01-01 00:00 UTC
    // The em space and no-break space cases show that blank means Unicode whitespace, not just
    // ASCII.
    for (const char* blank : {"", "   ", " \n\t\r ", "\u2003\u00a0\n"}) {
        clip.name = blank;
        const std::string shown = clip.displayName();
        EXPECT_NE(shown.find("Jan 1, 2001"), std::string::npos) << shown;
        EXPECT_NE(shown.find("12:00"), std::string::npos) << shown;
    }
    // An absent name falls back to the date just as a blank one does.
    clip.name = std::nullopt;
    EXPECT_NE(clip.displayName().find("2001"), std::string::npos);

    const struct {
        const char* name;
        const char* shown;
    } names[] = {
        {"  Desk  ", "Desk"},
        {"\n Morning call \t", "Morning call"},
        {"\u2003Caf\u00e9\u2003", "Caf\u00e9"},
        {"x", "x"},
    };
    // Only outer whitespace goes; the inner space in "Morning call" and the accented letter stay.
    for (const auto& n : names) {
        clip.name = n.name;
        EXPECT_EQ(clip.displayName(), n.shown);
    }
}

// save writes exactly encode() to the record file. A second save of the same id replaces it in
// place, and an unknown id looks up as nullopt.
TEST(ClipLibraryTest, SaveThenLookUpAndReplace) {
    ClipMetadata clip = makeClip("A", 10);
    ClipLibrary::save(clip);
    EXPECT_EQ(ClipLibrary::clip("A"), clip);
    EXPECT_EQ(fileContent(clip.metadataURL()), clip.encode());

    clip.name = "Renamed";
    clip.hasLoopVariant = true;
    clip.loopStyle = "smooth";
    ClipLibrary::save(clip);
    EXPECT_EQ(ClipLibrary::clip("A"), clip);
    // One record file after two saves: save writes no movie and leaves no temporary file behind.
    EXPECT_EQ(clipsFolder(), std::vector<std::string>{"A.json"});
    EXPECT_EQ(ClipLibrary::clip("B"), std::nullopt);
}

// A record reaches the disk before it is renamed into place, and the rename after: a power loss
// soon after a recording never leaves its movie unlisted.
TEST(ClipLibraryTest, SaveFlushesTheRecordBeforeTheRenameAndTheFolderAfter) {
    // The recorder captures the file-system calls made while it is alive. The expected list also
    // shows that save makes no other recorded calls.
    const ClipMetadata clip = makeClip("A", 10);
    test::SyscallRecorder recorder;
    ClipLibrary::save(clip);
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"fsync file", "rename A.json", "fsync folder clips"}));
}

// A FIFO, a link to /dev/zero, a deeply nested or a huge record is left out at once, and the
// lookup says why, naming the file.
TEST(ClipLibraryTest, HostileRecordsAreRefusedWithTheirReason) {
    // GOOD goes in first, so each shape also checks that a refused record does not hide the valid
    // one from all().
    addClip(makeClip("GOOD", 5));
    for (const test::Hostile shape : test::kHostileShapes) {
        SCOPED_TRACE(test::hostileName(shape));
        const ClipMetadata clip = makeClip("EVIL", 10);
        putFile(clip.movURL());
        // Drops the outer braces of the encoding, leaving the key-value text that makeHostile
        // receives.
        const std::string fields = clip.encode().substr(1, clip.encode().size() - 2);
        ASSERT_TRUE(test::makeHostile(clip.metadataURL(), shape, fields));
        const ClipLibrary::Lookup lookup = ClipLibrary::clipReporting("EVIL");
        EXPECT_EQ(lookup.clip, std::nullopt);
        // rfind at position 0 checks that the problem text starts with the record's file name
        // followed by a space.
        EXPECT_EQ(lookup.problem.rfind("EVIL.json ", 0), 0u) << lookup.problem;
        EXPECT_EQ(ClipLibrary::clip("EVIL"), std::nullopt);
        EXPECT_EQ(ids(ClipLibrary::all()), std::vector<std::string>{"GOOD"});
    }
    // A record that does not exist and a readable one both report an empty problem, so a non-empty
    // problem means a record was refused.
    EXPECT_EQ(ClipLibrary::clipReporting("MISSING").problem, "");
    EXPECT_EQ(ClipLibrary::clipReporting("GOOD").problem, "");
}

// all() lists only records whose movie exists, sorted by createdAt with the newest first. A movie
// or thumbnail with no record is never listed.
TEST(ClipLibraryTest, AllListsClipsWithMoviesNewestFirst) {
    EXPECT_TRUE(ClipLibrary::all().empty());
    putFile(AppGroup::clipsDirectory() / "X.mov");
    putFile(AppGroup::clipsDirectory() / "X_thumb.jpg");
    EXPECT_TRUE(ClipLibrary::all().empty());

    addClip(makeClip("Old", 100));
    addClip(makeClip("New", 300));
    addClip(makeClip("Mid", 200));
    // A record without its movie stays out, even beside a loop variant, yet clip() finds it.
    const ClipMetadata orphan = makeClip("Orphan", 400);
    // Orphan is saved without its movie, and only the loop movie is written, which is not enough
    // to be listed.
    ClipLibrary::save(orphan);
    putFile(orphan.loopMovURL());
    // An unreadable record and a record missing a required key stay out.
    putFile(AppGroup::clipsDirectory() / "Broken.json", "{");
    putFile(AppGroup::clipsDirectory() / "Broken.mov");
    putFile(AppGroup::clipsDirectory() / "NoFlag.mov");
    putFile(AppGroup::clipsDirectory() / "NoFlag.json",
            R"({"id":"NoFlag","createdAt":500,"durationSeconds":1,"width":1,"height":1})");
    // A folder is no record.
    fs::create_directory(AppGroup::clipsDirectory() / "Folder.json");
    putFile(AppGroup::clipsDirectory() / "Folder.mov");
    // Only names ending in ".json" are records.
    putFile(AppGroup::clipsDirectory() / "Upper.JSON", makeClip("Upper", 600).encode());
    putFile(AppGroup::clipsDirectory() / "Upper.mov");

    // Orphan, Broken, NoFlag, Folder and Upper are all left out, even though Orphan and Upper
    // carry later dates than New.
    EXPECT_EQ(ids(ClipLibrary::all()), (std::vector<std::string>{"New", "Mid", "Old"}));
    // clip() reads the record without checking for the movie, unlike all().
    EXPECT_EQ(ClipLibrary::clip("Orphan"), orphan);
    EXPECT_EQ(ClipLibrary::clip("Broken"), std::nullopt);
    EXPECT_EQ(ClipLibrary::clip("NoFlag"), std::nullopt);
    EXPECT_EQ(ClipLibrary::clip("Folder"), std::nullopt);
}

// clip() finds a record by its file name, while all() checks for the movie named by the id inside
// the record.
TEST(ClipLibraryTest, TheRecordsOwnIdNamesTheMovie) {
    // A record filed as "File.json" whose id is "Inner".
    putFile(AppGroup::clipsDirectory() / "File.json", makeClip("Inner", 1).encode());
    putFile(AppGroup::clipsDirectory() / "File.mov");
    EXPECT_TRUE(ClipLibrary::all().empty());
    // The file name finds the record, but the id it returns is the one stored inside.
    EXPECT_EQ(ClipLibrary::clip("File")->id, "Inner");

    putFile(AppGroup::clipsDirectory() / "Inner.mov");
    EXPECT_EQ(ids(ClipLibrary::all()), std::vector<std::string>{"Inner"});
}

// Clips with equal dates keep the order in which the directory is iterated, so the expected list
// is built from directory_iterator itself rather than sorted by name.
TEST(ClipLibraryTest, EqualDatesKeepTheListingOrder) {
    for (const char* id : {"C", "A", "E", "B", "D"}) {
        addClip(makeClip(id, 42));
    }
    addClip(makeClip("Newest", 43));
    std::vector<std::string> listing{"Newest"};
    for (const auto& entry : fs::directory_iterator(AppGroup::clipsDirectory())) {
        const std::string name = entry.path().filename().string();
        // Newest is placed first for its later date; the five equal-dated ids follow in listing
        // order.
        if (name.ends_with(".json") && name != "Newest.json") {
            listing.push_back(name.substr(0, name.size() - 5));
        }
    }
    EXPECT_EQ(ids(ClipLibrary::all()), listing);
}

// Deleting removes the movie, the loop movie and the record, but keeps the thumbnail. Deleting an
// unknown id throws nothing and changes nothing.
TEST(ClipLibraryTest, DeleteRemovesMovieLoopAndRecordButNotTheThumbnail) {
    ClipMetadata looped = makeClip("Looped", 1);
    looped.hasLoopVariant = true;
    addClip(looped);
    putFile(looped.loopMovURL());
    addClip(makeClip("Plain", 2));
    putFile(AppGroup::clipsDirectory() / "Plain_thumb.jpg");
    addClip(makeClip("Kept", 3));

    ClipLibrary::deleteClip("Looped");
    ClipLibrary::deleteClip("Plain");
    ClipLibrary::deleteClip("Missing");
    EXPECT_EQ(clipsFolder(),
              (std::vector<std::string>{"Kept.json", "Kept.mov", "Plain_thumb.jpg"}));
}

// A record that fails to decode stays on disk, and so does its movie.
TEST(ClipLibraryTest, UnreadableRecordIsNotDeleted) {
    putFile(AppGroup::clipsDirectory() / "NoFlag.mov");
    putFile(AppGroup::clipsDirectory() / "NoFlag.json",
            R"({"id":"NoFlag","createdAt":5,"durationSeconds":1,"width":1,"height":1})");
    ClipLibrary::deleteClip("NoFlag");
    EXPECT_EQ(clipsFolder(), (std::vector<std::string>{"NoFlag.json", "NoFlag.mov"}));
}

// Ids that are empty, ".", "..", contain a slash or hold a NUL byte are refused three ways: lookup
// returns nullopt, delete leaves files alone, and save throws StorageError. The victim files sit
// in the container, outside the clips folder.
TEST(ClipLibraryTest, IdsThatAreNotOneFileNameAreRefused) {
    const fs::path container = AppGroup::containerURL();
    putFile(container / "victim.mov");
    putFile(container / "victim.json", makeClip("victim", 1).encode());

    for (const std::string& id :
         std::vector<std::string>{"", ".", "..", "../victim", "a/b", std::string("A\0B", 3)}) {
        EXPECT_EQ(ClipLibrary::clip(id), std::nullopt);
        ClipLibrary::deleteClip(id);
        EXPECT_THROW(ClipLibrary::save(makeClip(id, 1)), StorageError);
    }
    // A record that names a path outside the folder is unreadable: never listed, never followed.
    putFile(AppGroup::clipsDirectory() / "Evil.json", makeClip("../victim", 1).encode());
    EXPECT_TRUE(ClipLibrary::all().empty());
    EXPECT_EQ(ClipLibrary::clip("Evil"), std::nullopt);
    ClipLibrary::deleteClip("Evil");

    // The container files survive every refused lookup, delete and save above.
    EXPECT_TRUE(fs::exists(container / "victim.mov"));
    EXPECT_TRUE(fs::exists(container / "victim.json"));
    // Evil.json itself is kept, since unreadable records are never deleted.
    EXPECT_EQ(clipsFolder(), std::vector<std::string>{"Evil.json"});
}

// Infinity, minus infinity or NaN in the duration, loop duration or date makes save throw. The
// earlier record then stays byte for byte, and no extra file is left in the folder.
TEST(ClipLibraryTest, NonFiniteNumbersAreNeverSaved) {
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    ClipLibrary::save(makeClip("A", 1));
    const std::string saved = fileContent(makeClip("A", 1).metadataURL());

    for (const double bad : {kInf, -kInf, kNaN}) {
        ClipMetadata duration = makeClip("A", 1);
        duration.durationSeconds = bad;
        ClipMetadata loopDuration = makeClip("A", 1);
        loopDuration.loopDurationSeconds = bad;
        ClipMetadata created = makeClip("A", bad);
        // Three bad values times three fields gives nine refused saves, all aimed at the same
        // A.json.
        for (const auto& clip : {duration, loopDuration, created}) {
            EXPECT_THROW(ClipLibrary::save(clip), StorageError);
        }
    }
    EXPECT_EQ(fileContent(makeClip("A", 1).metadataURL()), saved);
    EXPECT_EQ(clipsFolder(), std::vector<std::string>{"A.json"});
}

}  // namespace
}  // namespace velmora
