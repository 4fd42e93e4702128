/*
 * Tests Defaults, which keeps one JSON object per domain in a file under the XDG config home.
 * Every read goes back to the file as it is at that moment, and a corrupt or hostile file reads as
 * an empty store that the next write replaces. Values keep their JSON type and keys keep their
 * file order, and typed readers coerce values by fixed rules. Writers in separate processes and
 * threads are serialized through a sibling ".lock" file, which removeAll() deletes and a waiting
 * writer must notice.
 */
#include "platform/Defaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/FileLock.h"
#include "platform/XdgPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileFiles.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Serves both as the file-name stem and as the argument handed to child writers, so every party
// opens the same file.
constexpr const char* kDomain = "K8D2MX5RQW.com.qelvarn.velmora";

// Truncates, so shorter text fully replaces longer old bytes. It writes behind Defaults' back,
// without taking the lock.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The keys of the domain file, in file order.
std::vector<std::string> keysInFile(const fs::path& file) {
    std::vector<std::string> keys;
    const auto object = nlohmann::ordered_json::parse(readText(file));
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// The JSON type, with no difference between signed and unsigned integers (a parser reads every
// non-negative integer as unsigned).
json::value_t kind(const json& value) {
    // For example, set("a", 7) may read back as unsigned while json(7) is signed; both map to
    // number_integer and compare equal.
    return value.is_number_unsigned() ? json::value_t::number_integer : value.type();
}

// nested(2) is [[1]]: levels counts the arrays wrapped around the 1.
json nested(int levels) {
    json value = 1;
    for (int i = 0; i < levels; ++i) {
        value = json::array({value});
    }
    return value;
}

std::shared_ptr<Defaults> openDomain() {
    auto defaults = Defaults::open(kDomain);
    EXPECT_NE(defaults, nullptr);
    return defaults;
}

TEST(Defaults, OpenMakesAPrivateFolderUnderConfigHome) {
    const fs::path config = test::sandbox() / "fresh-config";
    // Points config home at a path that does not exist yet, so open() must create the folder
    // itself.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const auto defaults = Defaults::open(kDomain);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->file(), config / "velmora" / (std::string(kDomain) + ".json"));
    struct stat st {};
    ASSERT_EQ(::stat((config / "velmora").c_str(), &st), 0);
    // Only the permission bits are compared; the folder must be private to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(defaults->file()));  // opening alone writes nothing
}

TEST(Defaults, DomainMustBeOneSafeFileNameComponent) {
    // 243 characters plus ".json" (5) plus ".XXXXXX" (7) is exactly 255, so one more character is
    // refused.
    const std::string longest(243, 'd');
    const struct {
        std::string domain;
        bool accepted;
    } cases[] = {
        {kDomain, true},      {"..hidden", true},
        {longest, true},      {longest + "d", false},  // "<domain>.json.XXXXXX" would pass NAME_MAX
        {"", false},          {".", false},
        {"..", false},        {"a/b", false},
        {"../escape", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const auto defaults = Defaults::open(c.domain);
        // An accepted domain must also be writable and must land directly in the program folder
        // under config home.
        EXPECT_EQ(defaults != nullptr, c.accepted);
        if (defaults) {
            EXPECT_TRUE(defaults->set("k", 1));
            EXPECT_EQ(defaults->file().parent_path(), XdgPaths::configHome() / "velmora");
        }
    }
}

// Two ways the folder cannot be made: config home is a plain file, or the program's folder name is
// taken by a file.
TEST(Defaults, SuiteIsAbsentWhenItsFolderCannotBeMade) {
    const fs::path config = test::sandbox() / "config";
    writeText(test::sandbox() / "plain-file", "x");
    setenv("XDG_CONFIG_HOME", (test::sandbox() / "plain-file").c_str(), 1);
    EXPECT_EQ(Defaults::open(kDomain), nullptr);

    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    writeText(config / "velmora", "not a folder");
    EXPECT_EQ(Defaults::open(kDomain), nullptr);
}

TEST(Defaults, ValuesKeepTheirJsonTypeAndKeyOrder) {
    const auto defaults = openDomain();
    // Starts from keys out of sorted order, to show that a rewrite keeps them where they were.
    writeText(defaults->file(), R"({"b": 1, "a": 2, "c": 3})");

    // Includes the largest uint64 to check unsigned values beyond int64.
    const json values[] = {true,
                           7,
                           -7,
                           18446744073709551615u,
                           2.5,
                           "text",
                           json::array({1, "x"}),
                           json{{"z", 1}, {"y", false}}};
    for (const json& value : values) {
        SCOPED_TRACE(value.dump());
        ASSERT_TRUE(defaults->set("a", value));
        const auto stored = defaults->object("a");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(kind(*stored), kind(value));
        EXPECT_EQ(*stored, value);
    }
    ASSERT_TRUE(defaults->set("d", 4));
    // "a" was rewritten in place, and the new key "d" is appended last.
    EXPECT_EQ(keysInFile(defaults->file()), (std::vector<std::string>{"b", "a", "c", "d"}));
    ASSERT_TRUE(defaults->remove("c"));
    EXPECT_EQ(keysInFile(defaults->file()), (std::vector<std::string>{"b", "a", "d"}));
    EXPECT_EQ(defaults->snapshot().size(), 3u);
}

// Rows read as value, bool, double, integer, string. Numbers go to integer by truncation toward
// zero and are clamped at the int64 limits: 2.5 gives 2, -2.7 gives -2, 1e300 gives kMax. A
// string's bool follows its leading integer ("2.5x" gives 2, so true; "0.5" gives 0, so false).
// Booleans, arrays and objects have no string form.
TEST(Defaults, TypedReadingsFollowTheUserDefaultsRules) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    using S = std::optional<std::string>;
    const struct {
        json value;
        bool asBool;
        double asDouble;
        std::int64_t asInteger;
        S asString;
    } cases[] = {
        {true, true, 1, 1, std::nullopt},
        {false, false, 0, 0, std::nullopt},
        {0, false, 0, 0, "0"},
        {-3, true, -3, -3, "-3"},
        {2.5, true, 2.5, 2, "2.5"},
        {-2.7, true, -2.7, -2, "-2.7"},
        {3.0, true, 3, 3, "3"},
        {0.0, false, 0, 0, "0"},
        {1e300, true, 1e300, kMax, "1e+300"},
        {-1e300, true, -1e300, kMin, "-1e+300"},
        {9007199254740993, true, 9007199254740992.0, 9007199254740993, "9007199254740993"},
        {18446744073709551615u, true, 18446744073709551615.0, kMax, "18446744073709551615"},
        {"YES", true, 0, 0, "YES"},
        {"true", true, 0, 0, "true"},
        {"no", false, 0, 0, "no"},
        {"  -007", true, -7, -7, "  -007"},
        {"0.5", false, 0.5, 0, "0.5"},
        {"2.5x", true, 2.5, 2, "2.5x"},
        {" +.5e1", false, 5, 5, " +.5e1"},
        {"1e", true, 1, 1, "1e"},
        {"-1e3", true, -1000, -1000, "-1e3"},
        {"99999999999999999999", true, 1e20, kMax, "99999999999999999999"},
        {"1e999", true, 0, 0, "1e999"},  // overflows to infinity, which reads as 0
        {"0x10", false, 0, 0, "0x10"},
        {"inf", false, 0, 0, "inf"},
        {"abc", false, 0, 0, "abc"},
        {"", false, 0, 0, ""},
        {json::array({1}), false, 0, 0, std::nullopt},
        {json{{"a", 1}}, false, 0, 0, std::nullopt},
    };
    const auto defaults = openDomain();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Defaults::readBool(c.value), c.asBool);
        // Only the instance has an integer reader, so the static checks stop at three.
        EXPECT_EQ(Defaults::readDouble(c.value), c.asDouble);
        EXPECT_EQ(Defaults::readString(c.value), c.asString);

        ASSERT_TRUE(defaults->set("key", c.value));
        EXPECT_EQ(defaults->boolValue("key"), c.asBool);
        EXPECT_EQ(defaults->doubleValue("key"), c.asDouble);
        EXPECT_EQ(defaults->integerValue("key"), c.asInteger);
        EXPECT_EQ(defaults->stringValue("key"), c.asString);
    }

    // A missing key reads as false, 0 or no value; none of these reads is an error.
    EXPECT_FALSE(defaults->contains("missing"));
    EXPECT_FALSE(defaults->object("missing"));
    EXPECT_FALSE(defaults->boolValue("missing"));
    EXPECT_EQ(defaults->doubleValue("missing"), 0.0);
    EXPECT_EQ(defaults->integerValue("missing"), 0);
    EXPECT_FALSE(defaults->stringValue("missing"));
}

// JSON text cannot hold infinity or NaN, so both the reader and the stored file must turn them
// into 0.0.
TEST(Defaults, NonFiniteNumbersReadAndStoreAsZero) {
    const auto defaults = openDomain();
    for (const double d :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(Defaults::readBool(d));
        EXPECT_EQ(Defaults::readDouble(d), 0.0);
        EXPECT_EQ(Defaults::readString(d), "0");

        ASSERT_TRUE(defaults->set("x", d));
        EXPECT_EQ(defaults->object("x"), json(0.0));
        EXPECT_EQ(Defaults::parse(readText(defaults->file()))["x"], json(0.0));
    }
}

TEST(Defaults, NullAndRemoveDeleteKeys) {
    const auto defaults = openDomain();
    // Removing an absent key succeeds without creating the file.
    EXPECT_TRUE(defaults->remove("never-stored"));
    EXPECT_FALSE(fs::exists(defaults->file()));  // nothing to change, nothing written

    ASSERT_TRUE(defaults->set("a", 1));
    ASSERT_TRUE(defaults->set("b", 2));
    // Setting null deletes the key instead of storing a null.
    ASSERT_TRUE(defaults->set("a", nullptr));
    EXPECT_FALSE(defaults->contains("a"));
    ASSERT_TRUE(defaults->remove("b"));
    EXPECT_EQ(defaults->snapshot(), json::object());

    ASSERT_TRUE(defaults->set("c", 3));
    // removeAll() deletes the lock file as well as the data file, and the store must still accept
    // writes afterwards.
    ASSERT_TRUE(defaults->removeAll());
    EXPECT_FALSE(fs::exists(defaults->file()));
    EXPECT_FALSE(fs::exists(defaults->file().string() + ".lock"));
    EXPECT_FALSE(defaults->contains("c"));
    ASSERT_TRUE(defaults->set("d", 4));
    EXPECT_EQ(defaults->snapshot(), (json{{"d", 4}}));
}

// Two handles on one domain: there is no cache, so the reader sees the other handle's writes, raw
// edits and deletion alike.
TEST(Defaults, EveryReadSeesTheFileAsItIsNow) {
    const auto writer = openDomain();
    const auto reader = openDomain();
    ASSERT_TRUE(writer->set("k", "one"));
    EXPECT_EQ(reader->stringValue("k"), "one");
    writeText(writer->file(), R"({"k": "two"})");
    EXPECT_EQ(reader->stringValue("k"), "two");
    fs::remove(writer->file());
    EXPECT_FALSE(reader->contains("k"));
}

TEST(Defaults, CorruptFileReadsAsEmptyAndAWriteReplacesIt) {
    // 200000 levels of nesting, far past what the reader allows.
    std::string deep = R"({"k":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    const std::string cases[] = {
        "",
        "not json",
        "[1, 2]",
        "\"text\"",
        "{\"a\": 1",
        "{\"a\": 1} trailing",
        "{\"a\": \"\xff\xfe\"}",
        deep,
    };
    const auto defaults = openDomain();
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 20));
        EXPECT_EQ(Defaults::parse(bytes), json::object());
        writeText(defaults->file(), bytes);
        EXPECT_EQ(defaults->snapshot(), json::object());
        EXPECT_FALSE(defaults->contains("k"));
        EXPECT_FALSE(defaults->object("k"));
        // A write after a corrupt read drops the old bytes entirely; the file holds only the new
        // key.
        ASSERT_TRUE(defaults->set("new", true));
        EXPECT_EQ(json::parse(readText(defaults->file())), (json{{"new", true}}));
    }
}

// A file that is no store of ours reads as empty, without stalling or flooding the reader, and
// its owner hears of it once per reason, naming the file.
TEST(Defaults, HostileFilesReadAsEmptyAndAreReportedOnce) {
    const auto defaults = openDomain();
    std::vector<std::string> reports;
    defaults->onUnreadable([&reports](const std::string& line) { reports.push_back(line); });
    const std::string name = defaults->file().filename().string();
    for (const test::Hostile shape : test::kHostileShapes) {
        SCOPED_TRACE(test::hostileName(shape));
        reports.clear();
        fs::remove(defaults->file());
        EXPECT_FALSE(defaults->contains("k"));  // a good read ends the previous news
        // The hostile file holds the key k, yet it must not be readable through any accessor.
        ASSERT_TRUE(test::makeHostile(defaults->file(), shape, R"("k":"stored")", 9 << 20));
        EXPECT_FALSE(defaults->contains("k"));
        EXPECT_EQ(defaults->snapshot(), json::object());
        EXPECT_EQ(defaults->stringValue("k"), std::nullopt);
        ASSERT_EQ(reports.size(), 1u);
        // The report must start with the file name followed by a space.
        EXPECT_EQ(reports[0].rfind(name + " ", 0), 0u) << reports[0];

        // Good again, then hostile again: the news is new.
        fs::remove(defaults->file());
        ASSERT_TRUE(defaults->set("k", "good"));
        EXPECT_EQ(defaults->stringValue("k"), "good");
        ASSERT_TRUE(test::makeHostile(defaults->file(), shape, R"("k":"stored")", 9 << 20));
        EXPECT_FALSE(defaults->contains("k"));
        EXPECT_EQ(reports.size(), 2u);
    }
}

// Reading one key of a store with many keys costs one pass over the file (the benchmark shows the
// time); every key reads back and a key stored twice keeps its last value.
TEST(Defaults, AStoreWithManyKeysReadsWhole) {
    const auto defaults = openDomain();
    std::string text = "{";
    // 80000 distinct keys, then key.0 again at the end; key.new brings the count to 80001.
    for (int i = 0; i < 80000; ++i) {
        text += "\"key." + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    text += R"("key.0":"again"})";
    writeText(defaults->file(), text);
    EXPECT_EQ(defaults->stringValue("key.0"), "again");
    EXPECT_EQ(defaults->integerValue("key.79999"), 79999);
    ASSERT_TRUE(defaults->set("key.new", true));
    const std::string written = readText(defaults->file());
    EXPECT_EQ(json::parse(written).size(), 80001u);
    // The key stored twice keeps its first place; a new key goes last.
    EXPECT_LT(written.find(R"("key.0")"), written.find(R"("key.1")"));
    EXPECT_LT(written.find(R"("key.79999")"), written.find(R"("key.new")"));
    EXPECT_EQ(defaults->stringValue("key.0"), "again");
}

TEST(Defaults, AValueTooDeepToReadBackIsRefused) {
    const auto defaults = openDomain();
    // 255 levels are stored and read back, but 256 are refused and the earlier value stays as it
    // was.
    ASSERT_TRUE(defaults->set("deep", nested(255)));
    EXPECT_EQ(defaults->object("deep"), nested(255));

    EXPECT_FALSE(defaults->set("deeper", nested(256)));
    EXPECT_FALSE(defaults->contains("deeper"));
    EXPECT_EQ(defaults->object("deep"), nested(255));  // the rest of the store is untouched
}

TEST(Defaults, FailedWritesReportFalseAndKeepTheStore) {
    const auto defaults = openDomain();
    ASSERT_TRUE(defaults->set("kept", 1));
    const std::string before = readText(defaults->file());

    // Text that is not valid UTF-8, in a value or in a key, fails the write and leaves the file
    // byte-for-byte as before.
    EXPECT_FALSE(defaults->set("bad", "\xff"));  // not UTF-8: no JSON text for it
    EXPECT_FALSE(defaults->set("\xc3\x28", 1));
    EXPECT_EQ(readText(defaults->file()), before);

    // A domain path that is a folder can be neither read nor replaced.
    Defaults blocked(defaults->file().parent_path() / "blocked.json");
    fs::create_directories(blocked.file());
    EXPECT_FALSE(blocked.contains("k"));
    EXPECT_FALSE(blocked.set("k", 1));
    EXPECT_FALSE(blocked.remove("k"));
    EXPECT_TRUE(fs::is_directory(blocked.file()));
    // The folder stays empty, so a failed replace leaves nothing behind in it.
    EXPECT_TRUE(fs::is_empty(blocked.file()));
}

// Arguments are the domain, the key prefix and the count. Exit code 2 means open failed, 1 means a
// write failed.
VELMORA_CHILD(defaultsWriter) {
    const auto defaults = Defaults::open(args.at(0));
    const int count = std::stoi(args.at(2));
    if (!defaults) {
        return 2;
    }
    // Both writers start together so that their writes interleave.
    test::waitFor([&] { return defaults->contains("go"); });
    for (int i = 0; i < count; ++i) {
        if (!defaults->set(args.at(1) + std::to_string(i), i)) {
            return 1;
        }
    }
    return 0;
}

// Two child processes and two threads each write 150 keys under their own prefix. The "go" key
// releases the children and accounts for the +1 in the total of 601.
TEST(Defaults, ConcurrentWritersNeverLoseEachOthersKeys) {
    constexpr int kCount = 150;
    const auto defaults = openDomain();
    test::Child first("defaultsWriter", {kDomain, "first.", std::to_string(kCount)});
    test::Child second("defaultsWriter", {kDomain, "second.", std::to_string(kCount)});
    ASSERT_TRUE(first.started() && second.started());
    // Threads of one process must exclude each other too.
    std::vector<std::thread> threads;
    ASSERT_TRUE(defaults->set("go", true));
    for (const char* prefix : {"threadA.", "threadB."}) {
        threads.emplace_back([&defaults, prefix] {
            for (int i = 0; i < kCount; ++i) {
                EXPECT_TRUE(defaults->set(prefix + std::to_string(i), i));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    const json all = defaults->snapshot();
    EXPECT_EQ(all.size(), 4u * kCount + 1);
    for (const char* prefix : {"first.", "second.", "threadA.", "threadB."}) {
        for (int i = 0; i < kCount; ++i) {
            // A lost key would read as the fallback -1.
            EXPECT_EQ(all.value(prefix + std::to_string(i), -1), i) << prefix << i;
        }
    }
}

// How many of this process's descriptors are open on path (as it is named now).
int descriptorsOn(const fs::path& path) {
    int count = 0;
    // A link in /proc/self/fd names the file's current path; after unlink it no longer equals
    // path, so only descriptors on the fresh lock file count.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == path) {
            ++count;
        }
    }
    return count;
}

TEST(Defaults, AWriterWaitingOnARemovedLockFileStartsOver) {
    const auto defaults = openDomain();
    const fs::path lockPath = defaults->file().string() + ".lock";
    // Play removeAll(): hold the lock while a writer queues behind it, then unlink the lock
    // file and let another writer take a fresh one.
    const int removedLock = FileLock::open(lockPath, true);
    ASSERT_TRUE(FileLock::tryLockExclusive(removedLock));
    std::thread writer([&] { EXPECT_TRUE(defaults->set("waiting", 1)); });
    // Two descriptors, the test's and the writer's, mean the writer has opened the lock and is
    // queued behind it.
    ASSERT_TRUE(test::waitFor([&] { return descriptorsOn(lockPath) == 2; }));
    ASSERT_EQ(::unlink(lockPath.c_str()), 0);
    // The fresh lock is taken before the old one is released, so a writer that woke on the
    // unlinked file would find no one holding it.
    const int freshLock = FileLock::open(lockPath, true);
    ASSERT_TRUE(FileLock::tryLockExclusive(freshLock));
    FileLock::close(removedLock);

    // The waiting writer must now queue on the fresh lock instead of writing beside its holder.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        writer.join();
        done = true;
    });
    // Waits until the writer has either finished, which is wrong, or reopened the fresh lock,
    // which makes two descriptors.
    ASSERT_TRUE(test::waitFor([&] { return done || descriptorsOn(lockPath) == 2; }));
    writeText(defaults->file(), R"({"holder": 2})");
    FileLock::close(freshLock);
    watcher.join();
    // Both keys must be present, which shows the writer read the file only after the holder's raw
    // write and released lock.
    EXPECT_EQ(defaults->snapshot(), (json{{"holder", 2}, {"waiting", 1}}));
}

}  // namespace
}  // namespace velmora::platform
