/*
 * Tests SharedState's mode names, its JSON encoding and decoding, its clip-reload rule, and
 * reading and writing the app-group state file. Encoding writes keys in a fixed order and leaves
 * out absent optionals. Decoding looks keys up by name, treats null as absent and refuses any
 * value of the wrong type. Reading gives fallback() for a missing, damaged or hostile file, and
 * readReporting names the file only in the hostile case. Writing replaces state.json whole, and on
 * failure throws StorageError while keeping the old content and adding no other file to the
 * container.
 */
#include "VelmoraShared/SharedState.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StorageError.h"
#include "tests/support/HostileFiles.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Mode = SharedState::Mode;

// Builds a loop state with every text field set; only the revision varies between callers.
SharedState loopState(std::optional<std::int64_t> revision) {
    return SharedState{Mode::Loop, "0F6A2C4E-9B1D-4E5F-8A7B-3C2D1E0F9A8B", "cam-1", true, revision};
}

// Reads the file's raw bytes so that tests can compare them exactly with what was written.
std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates before writing, so none of the earlier content survives.
void putFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lists the names of the container's direct entries, so that tests can show a write left nothing
// beside state.json.
std::vector<std::string> containerEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(AppGroup::containerURL())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(SharedStateTest, ModeRawValues) {
    EXPECT_EQ(SharedState::rawValue(Mode::Passthrough), "passthrough");
    EXPECT_EQ(SharedState::rawValue(Mode::Loop), "loop");
    EXPECT_EQ(SharedState::modeFromRaw("loop"), Mode::Loop);
    EXPECT_EQ(SharedState::modeFromRaw("passthrough"), Mode::Passthrough);
    // Mode names match case-sensitively, and empty text is not a mode.
    EXPECT_EQ(SharedState::modeFromRaw("Loop"), std::nullopt);
    EXPECT_EQ(SharedState::modeFromRaw(""), std::nullopt);
}

TEST(SharedStateTest, EncodesCompactKeysInOrderWithoutAbsentValues) {
    const struct {
        SharedState state;
        std::string_view bytes;
    } cases[] = {
        {SharedState::fallback(), R"({"mode":"passthrough","appWantsLiveMonitor":false})"},
        {loopState(7),
         R"({"mode":"loop","activeClipId":"0F6A2C4E-9B1D-4E5F-8A7B-3C2D1E0F9A8B",)"
         R"("sourceCameraUID":"cam-1","appWantsLiveMonitor":true,"activeClipRevision":7})"},
        {loopState(std::nullopt),
         R"({"mode":"loop","activeClipId":"0F6A2C4E-9B1D-4E5F-8A7B-3C2D1E0F9A8B",)"
         R"("sourceCameraUID":"cam-1","appWantsLiveMonitor":true})"},
        {SharedState{Mode::Passthrough, std::nullopt, "a\"b", false, -1},
         R"({"mode":"passthrough","sourceCameraUID":"a\"b","appWantsLiveMonitor":false,)"
         R"("activeClipRevision":-1})"},
    };
    // Each case must also round-trip: decoding the encoded bytes gives back an equal state.
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.encode(), c.bytes);
        EXPECT_EQ(SharedState::decode(c.state.encode()), c.state) << c.bytes;
    }
    // The fallback encodes to exactly the 50 bytes of the first case, with no whitespace and no
    // optional key.
    EXPECT_EQ(SharedState::fallback().encode().size(), 50u);
}

TEST(SharedStateTest, DecodesByNameAndRefusesWrongTypes) {
    // A bare loop mode decodes with no ids, no revision, and appWantsLiveMonitor false when it is
    // missing or null.
    const SharedState bareLoop{Mode::Loop, std::nullopt, std::nullopt, false, std::nullopt};
    const struct {
        std::string_view bytes;
        std::optional<SharedState> expected;
    } cases[] = {
        {"", std::nullopt},
        {"[]", std::nullopt},
        {"3", std::nullopt},
        {"null", std::nullopt},
        {R"({"mode":"loop"} x)", std::nullopt},
        {R"({"activeClipId":"A","appWantsLiveMonitor":true})", std::nullopt},
        {R"({"mode":null})", std::nullopt},
        {R"({"mode":"Loop"})", std::nullopt},
        {R"({"mode":1})", std::nullopt},
        {R"({"Mode":"loop"})", std::nullopt},
        {R"({"mode":"loop"})", bareLoop},
        {" \n{ \"version\" : 3 ,\t\"mode\" : \"loop\" }\n", bareLoop},
        {R"({"mode":"loop","activeClipId":null,"sourceCameraUID":null,)"
         R"("appWantsLiveMonitor":null,"activeClipRevision":null})",
         bareLoop},
        {R"({"activeClipRevision":2,"appWantsLiveMonitor":true,"sourceCameraUID":"c",)"
         R"("activeClipId":"A","mode":"loop"})",
         SharedState{Mode::Loop, "A", "c", true, 2}},
        {R"({"mode":"loop","activeClipId":5})", std::nullopt},
        {R"({"mode":"loop","sourceCameraUID":[]})", std::nullopt},
        {R"({"mode":"loop","appWantsLiveMonitor":1})", std::nullopt},
        {R"({"mode":"loop","appWantsLiveMonitor":"true"})", std::nullopt},
        {R"({"mode":"loop","activeClipRevision":"2"})", std::nullopt},
        {R"({"mode":"loop","activeClipRevision":2.5})", std::nullopt},
        {R"({"mode":"loop","activeClipRevision":true})", std::nullopt},
        {R"({"mode":"loop","activeClipRevision":9223372036854775808})", std::nullopt},
        {R"({"mode":"loop","activeClipRevision":1e300})", std::nullopt},
        {R"({"mode":"loop","activeClipRevision":-9223372036854775808})",
         SharedState{Mode::Loop, std::nullopt, std::nullopt, false, INT64_MIN}},
        {R"({"mode":"loop","activeClipRevision":2.0})",
         SharedState{Mode::Loop, std::nullopt, std::nullopt, false, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SharedState::decode(c.bytes), c.expected) << c.bytes;
    }
}

// A reload is needed unless the old state was a loop with the same clip id and the same revision;
// two absent revisions count as equal, but absent and 0 differ. The new state's mode is not
// consulted.
TEST(SharedStateTest, ClipReloadRequired) {
    const SharedState passthroughA{Mode::Passthrough, "A", std::nullopt, false, std::nullopt};
    const auto loop = [](std::optional<std::string> id, std::optional<std::int64_t> revision) {
        return SharedState{Mode::Loop, std::move(id), std::nullopt, false, revision};
    };
    const struct {
        std::optional<SharedState> old;
        SharedState next;
        bool expected;
    } cases[] = {
        {std::nullopt, loop("A", std::nullopt), true},
        {passthroughA, loop("A", std::nullopt), true},
        {loop("A", 1), loop("A", 2), true},
        {loop("A", std::nullopt), loop("A", std::nullopt), false},
        {loop("A", std::nullopt), loop("A", 0), true},
        {loop("A", 3), loop("A", std::nullopt), true},
        {loop("A", 3), loop("B", 3), true},
        {loop(std::nullopt, 3), loop("A", 3), true},
        {loop("A", 3), loop("A", 3), false},
        // Only the old mode matters.
        {loop("A", 3), SharedState{Mode::Passthrough, "A", "cam", true, 3}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(SharedState::clipReloadRequired(cases[i].old, cases[i].next), cases[i].expected)
            << "case " << i;
    }
}

// With no file, read gives the fallback without creating the file.
TEST(SharedStateTest, ReadGivesFallbackForMissingOrDamagedFileAndLeavesItAlone) {
    EXPECT_EQ(SharedState::read(), SharedState::fallback());
    EXPECT_FALSE(fs::exists(AppGroup::stateFile()));

    // Each damaged content reads as the fallback and stays in the file byte for byte.
    for (std::string_view damaged : {"", "[]", "{\"mode\":\"loop\"", "{\"mode\":\"Loop\"}"}) {
        putFile(AppGroup::stateFile(), damaged);
        EXPECT_EQ(SharedState::read(), SharedState::fallback()) << damaged;
        EXPECT_EQ(fileContent(AppGroup::stateFile()), damaged);
    }

    fs::remove(AppGroup::stateFile());
    // A directory standing where the file should be also reads as the fallback.
    fs::create_directory(AppGroup::stateFile());
    EXPECT_EQ(SharedState::read(), SharedState::fallback());
}

// What a local attacker or a broken program may put there reads as the fallback at once, even
// when it holds a loop state, and the reason names the file for the caller's log.
TEST(SharedStateTest, HostileFilesReadAsTheFallbackWithTheirReason) {
    const fs::path file = AppGroup::stateFile();
    for (const test::Hostile shape : test::kHostileShapes) {
        SCOPED_TRACE(test::hostileName(shape));
        // The body holds a loop state, so getting the fallback shows that the hostile file's
        // content was not used.
        ASSERT_TRUE(test::makeHostile(file, shape, R"("mode":"loop","activeClipId":"A")"));
        const SharedStateReading reading = SharedState::readReporting();
        EXPECT_EQ(reading.state, SharedState::fallback());
        // rfind with position 0 returning 0 means the reason starts with the file name.
        EXPECT_EQ(reading.problem.rfind("state.json ", 0), 0u) << reading.problem;
        EXPECT_EQ(SharedState::read(), SharedState::fallback());
    }
    // A missing or merely damaged file is the ordinary fallback: nothing to report.
    for (const char* bytes : {"", "{\"mode\":\"Loop\"}", "not json"}) {
        // Each content is checked twice, first with the file missing and then with the damaged
        // bytes in place.
        fs::remove(file);
        EXPECT_EQ(SharedState::readReporting().problem, "");
        putFile(file, bytes);
        EXPECT_EQ(SharedState::readReporting().problem, "");
    }
}

TEST(SharedStateTest, WriteReplacesTheFileWhole) {
    // Writing and then reading gives the same state back.
    loopState(1).write();
    EXPECT_EQ(SharedState::read(), loopState(1));

    SharedState::fallback().write();
    EXPECT_EQ(fileContent(AppGroup::stateFile()),
              R"({"mode":"passthrough","appWantsLiveMonitor":false})");
    // Only state.json remains after two writes.
    EXPECT_EQ(containerEntries(), std::vector<std::string>{"state.json"});
}

// Limits the size of files this process may write, so that writing more fails with EFBIG.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered, so the destructor can raise it again up to the unchanged
        // hard limit.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores both the limit and the signal handler that were in place at construction.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }

private:
    // The limits read at construction, restored by the destructor.
    rlimit saved_{};
    sighandler_t savedSignal_ = SIG_DFL;
};

TEST(SharedStateTest, FailedWriteThrowsAndKeepsTheOldContent) {
    SharedState::fallback().write();
    const std::string old = fileContent(AppGroup::stateFile());
    {
        // The limit equals the fallback's size, so the longer loop encoding cannot be written in
        // full and the write must throw.
        const FileSizeLimit limit(old.size());
        EXPECT_THROW(loopState(4).write(), StorageError);
    }
    // The failed write left the old bytes and no leftover file.
    EXPECT_EQ(fileContent(AppGroup::stateFile()), old);
    EXPECT_EQ(containerEntries(), std::vector<std::string>{"state.json"});

    fs::remove(AppGroup::stateFile());
    // A non-empty directory at the path cannot be replaced, so the write throws and the directory
    // and its contents survive.
    fs::create_directories(AppGroup::stateFile() / "occupied");
    EXPECT_THROW(loopState(4).write(), StorageError);
    EXPECT_TRUE(fs::is_directory(AppGroup::stateFile() / "occupied"));
    EXPECT_EQ(containerEntries(), std::vector<std::string>{"state.json"});
}

TEST(SharedStateTest, TextThatCannotBeEncodedThrowsAndWritesNothing) {
    // Bytes that encode() refuses to turn into JSON text.
    const SharedState bad{Mode::Loop, std::string("\xff\xfe"), std::nullopt, false, 1};
    EXPECT_THROW((void)bad.encode(), StorageError);
    EXPECT_THROW(bad.write(), StorageError);
    // The encoding fails before any file is created, so the container stays empty.
    EXPECT_FALSE(fs::exists(AppGroup::stateFile()));
    EXPECT_TRUE(containerEntries().empty());
}

}  // namespace
}  // namespace velmora
