#include "platform/Defaults.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>

#include "platform/BoundedJson.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/XdgPaths.h"

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

// The file keeps its keys in the order they were first written; the public API speaks
// nlohmann::json, so conversion happens at the edge.
using Ordered = nlohmann::ordered_json;

constexpr std::string_view kFolderName = "velmora";
constexpr std::string_view kFileSuffix = ".json";
constexpr std::string_view kLockSuffix = ".lock";

// A domain leaves room within NAME_MAX for "<domain>.json" plus a seven-byte suffix, which the
// lock file's ".lock" fits.
constexpr std::size_t kSuffixRoom = 7;
constexpr std::size_t kMaxDomainLength = NAME_MAX - kFileSuffix.size() - kSuffixRoom;

// Copying and printing JSON recurse once per nesting level. A file nested deeper than this reads
// as corrupt instead of overflowing the stack, and set() refuses a value that would make one.
constexpr int kMaxDepth = 256;

fs::path withSuffix(fs::path path, std::string_view suffix) {
    path += suffix;
    return path;
}

// Takes the domain's exclusive lock. removeAll() unlinks the lock file while holding it, so a
// writer that waited on the old file must start over on the current one; otherwise two writers
// could each hold "the" lock on different files at once. The lock lasts as long as the returned
// descriptor stays open.
UniqueFd lockDomain(const fs::path& file) {
    const fs::path lockPath = withSuffix(file, kLockSuffix);
    for (;;) {
        UniqueFd fd(FileLock::open(lockPath, true, 0600));
        if (!fd || !FileLock::lockExclusive(fd.get())) {
            return UniqueFd();
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) != 0) {
            return UniqueFd();
        }
        if (::stat(lockPath.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            return fd;
        }
    }
}

// The largest domain file read. Far above what the programs store, and the defaults are read
// whole on every access, so a larger file is refused instead of slowing every reader down.
constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;

struct Parsed {
    Ordered object;
    // Why the bytes read as empty although they were not malformed JSON; empty otherwise.
    std::string problem;
};

Parsed parseObject(std::string_view bytes) noexcept {
    try {
        auto parsed = BoundedJson::parseOrdered(bytes, kMaxDepth);
        if (parsed.value && parsed.value->is_object()) {
            return {std::move(*parsed.value), {}};
        }
        if (parsed.failure == BoundedJson::Failure::TooDeep) {
            return {Ordered::object(),
                    "nests deeper than " + std::to_string(kMaxDepth) + " levels"};
        }
    } catch (...) {
        // Only allocation can fail here; a store that cannot be read reads as empty.
    }
    return {Ordered::object(), {}};
}

template <class Json>
bool deeperThan(const Json& value, int levels) {
    if (!value.is_structured()) {
        return false;
    }
    if (levels == 0) {
        return true;
    }
    for (const auto& child : value) {
        if (deeperThan(child, levels - 1)) {
            return true;
        }
    }
    return false;
}

// The domain file's object; a file that is missing or refused reads as empty. problem names the
// file and the reason when it was refused for anything but being missing or malformed.
Parsed readDomain(const fs::path& file, const Files::ReadResult& read) {
    if (read.error == ENOENT) {
        return {Ordered::object(), {}};
    }
    if (read.error != 0) {
        return {Ordered::object(), Files::describeReadFailure(file, read, kMaxFileBytes)};
    }
    Parsed parsed = parseObject(read.bytes);
    if (!parsed.problem.empty()) {
        parsed.problem = file.filename().string() + " " + parsed.problem;
    }
    return parsed;
}
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number a text starts with, after blanks: "2.5x" is 2.5, "-1e3" is -1000, "abc" is 0.
double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && isDigit(text[j])) {
            for (i = j; i < text.size() && isDigit(text[i]); ++i) {
            }
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + i, value);
    if (result.ec != std::errc()) {
        return 0.0;  // out of range: overflow is not finite, underflow is 0 anyway
    }
    return negative ? -value : value;
}

// After blanks, a sign and zeros, a text is true when it starts with Y, y, T, t or 1-9.
bool leadingTruth(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    return i < text.size() &&
           std::string_view("YyTt123456789").find(text[i]) != std::string_view::npos;
}

template <class Json>
double doubleOf(const Json& value) {
    double d = 0.0;
    if (value.is_boolean()) {
        d = value.template get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        d = value.template get<double>();
    } else if (value.is_string()) {
        d = leadingNumber(value.template get_ref<const std::string&>());
    }
    return std::isfinite(d) ? d : 0.0;
}

template <class Json>
bool boolOf(const Json& value) {
    if (value.is_boolean()) {
        return value.template get<bool>();
    }
    if (value.is_number()) {
        return doubleOf(value) != 0.0;
    }
    if (value.is_string()) {
        return leadingTruth(value.template get_ref<const std::string&>());
    }
    return false;
}

template <class Json>
std::int64_t integerOf(const Json& value) {
    using Limits = std::numeric_limits<std::int64_t>;
    if (value.is_number_unsigned()) {
        const auto u = value.template get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(Limits::max()) ? Limits::max()
                                                             : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.template get<std::int64_t>();
    }
    // A double outside the int64 range has no conversion; saturate instead.
    const double d = doubleOf(value);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (d >= kTwoTo63) {
        return Limits::max();
    }
    if (d < -kTwoTo63) {
        return Limits::min();
    }
    return static_cast<std::int64_t>(d);
}

template <class Json>
std::optional<std::string> stringOf(const Json& value) {
    if (value.is_string()) {
        return value.template get<std::string>();
    }
    if (value.is_number_unsigned()) {
        return std::to_string(value.template get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.template get<std::int64_t>());
    }
    if (value.is_number_float()) {
        // The shortest text that reads back as the same double: 2.5 is "2.5", 3.0 is "3".
        std::array<char, 32> text{};
        const auto result = std::to_chars(text.data(), text.data() + text.size(), doubleOf(value));
        return std::string(text.data(), result.ptr);
    }
    return std::nullopt;
}

}  // namespace

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {}

std::shared_ptr<Defaults> Defaults::open(std::string_view domain) {
    if (!Files::isSafeName(domain, kMaxDomainLength)) {
        return nullptr;
    }
    const fs::path home = XdgPaths::configHome();
    if (home.empty()) {
        return nullptr;
    }
    const fs::path folder = home / kFolderName;
    if (!Files::ensureFolder(folder)) {
        return nullptr;
    }
    return std::make_shared<Defaults>(folder / (std::string(domain) + std::string(kFileSuffix)));
}

void Defaults::onUnreadable(std::function<void(const std::string&)> report) {
    const std::lock_guard lock(mutex_);
    report_ = std::move(report);
    reported_.clear();
}

nlohmann::ordered_json Defaults::readAll(const Files::ReadResult& read) const {
    Parsed parsed = readDomain(file_, read);
    std::function<void(const std::string&)> report;
    {
        const std::lock_guard lock(mutex_);
        if (parsed.problem == reported_) {
            return std::move(parsed.object);
        }
        reported_ = parsed.problem;
        if (!parsed.problem.empty()) {
            report = report_;
        }
    }
    if (report) {
        report(parsed.problem);
    }
    return std::move(parsed.object);
}

nlohmann::ordered_json Defaults::readAll() const {
    return readAll(Files::readFile(file_, kMaxFileBytes));
}

std::optional<nlohmann::ordered_json> Defaults::storedValue(std::string_view key) const {
    nlohmann::ordered_json all = readAll();
    const auto it = all.find(std::string(key));
    if (it == all.end()) {
        return std::nullopt;
    }
    return std::move(*it);
}

bool Defaults::modify(const std::function<bool(nlohmann::ordered_json&)>& change) {
    const UniqueFd lock = lockDomain(file_);
    if (!lock) {
        return false;
    }
    const Files::ReadResult current = Files::readFile(file_, kMaxFileBytes);
    Ordered all = readAll(current);
    if (current.error != 0 && current.error != ENOENT) {
        // Writing now would replace keys we could not read.
        return false;
    }
    if (!change(all)) {
        return true;
    }
    std::string text;
    try {
        text = all.dump(2);
    } catch (const nlohmann::json::exception&) {
        return false;  // a key or string that is not UTF-8 has no JSON form
    }
    text += '\n';
    // Readers never take the lock, so the new content must appear in one step.
    return Files::writeAtomically(file_, text, Files::Flush::BeforeRename).error == 0;
}

bool Defaults::contains(std::string_view key) const {
    return storedValue(key).has_value();
}

std::optional<nlohmann::json> Defaults::object(std::string_view key) const {
    const auto value = storedValue(key);
    if (!value) {
        return std::nullopt;
    }
    return nlohmann::json(*value);
}

bool Defaults::boolValue(std::string_view key) const {
    const auto value = storedValue(key);
    return value && boolOf(*value);
}

double Defaults::doubleValue(std::string_view key) const {
    const auto value = storedValue(key);
    return value ? doubleOf(*value) : 0.0;
}

std::int64_t Defaults::integerValue(std::string_view key) const {
    const auto value = storedValue(key);
    return value ? integerOf(*value) : 0;
}

std::optional<std::string> Defaults::stringValue(std::string_view key) const {
    const auto value = storedValue(key);
    return value ? stringOf(*value) : std::nullopt;
}

bool Defaults::set(std::string_view key, const nlohmann::json& value) {
    if (value.is_null()) {
        return remove(key);
    }
    if (deeperThan(value, kMaxDepth - 1)) {
        return false;  // the file would read back as corrupt
    }
    Ordered stored = value;
    if (stored.is_number_float() && !std::isfinite(stored.get<double>())) {
        stored = 0.0;
    }
    return modify([&](Ordered& all) {
        all[std::string(key)] = std::move(stored);
        return true;
    });
}

bool Defaults::remove(std::string_view key) {
    return modify([&](Ordered& all) { return all.erase(std::string(key)) > 0; });
}

bool Defaults::removeAll() {
    const UniqueFd lock = lockDomain(file_);
    if (!lock) {
        return false;
    }
    const bool fileGone = ::unlink(file_.c_str()) == 0 || errno == ENOENT;
    // The lock file goes while still held: waiting writers then start over (see lockDomain).
    const fs::path lockPath = withSuffix(file_, kLockSuffix);
    const bool lockGone = ::unlink(lockPath.c_str()) == 0 || errno == ENOENT;
    return fileGone && lockGone;
}

nlohmann::json Defaults::snapshot() const {
    return nlohmann::json(readAll());
}

nlohmann::json Defaults::parse(std::string_view bytes) {
    try {
        return nlohmann::json(parseObject(bytes).object);
    } catch (...) {
        return nlohmann::json::object();  // allocation failure while converting
    }
}

bool Defaults::readBool(const nlohmann::json& value) {
    return boolOf(value);
}

double Defaults::readDouble(const nlohmann::json& value) {
    return doubleOf(value);
}

std::optional<std::string> Defaults::readString(const nlohmann::json& value) {
    return stringOf(value);
}

}  // namespace velmora::platform
