#include "VelmoraShared/SharedState.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/StorageError.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kMode = "mode";
constexpr std::string_view kActiveClipId = "activeClipId";
constexpr std::string_view kSourceCameraUID = "sourceCameraUID";
constexpr std::string_view kAppWantsLiveMonitor = "appWantsLiveMonitor";
constexpr std::string_view kActiveClipRevision = "activeClipRevision";

// The value under key, or null when the key is missing: readers treat both alike.
const Json& field(const Json& object, std::string_view key) {
    static const Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

// A JSON number that holds a whole 64-bit signed value. An integral float in range counts.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        constexpr double kTwoTo63 = 9223372036854775808.0;
        if (std::isfinite(d) && d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// Decodes an optional string key into out; false when the key holds another type.
bool optionalString(const Json& object, std::string_view key, std::optional<std::string>& out) {
    const Json& value = field(object, key);
    if (value.is_null()) {
        return true;
    }
    if (!value.is_string()) {
        return false;
    }
    out = value.get<std::string>();
    return true;
}

std::optional<std::string> readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            // A folder, say, opens but does not read.
            return n == 0 ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

[[noreturn]] void fail(const fs::path& target, const char* step, int error) {
    throw StorageError("Could not write " + target.filename().string() + " (" + step +
                       "): " + std::strerror(error));
}

// Writes bytes to a fresh temporary file beside target and renames it over target, so that a
// reader sees either the old or the new content. On failure the temporary file is removed and
// target is left as it was.
void writeAtomically(const fs::path& target, std::string_view bytes) {
    // The temporary name starts with a dot and does not end in ".json", so no reader of the
    // folder ever takes it for a record.
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(target, "create", errno);
    }
    const auto discard = [&](const char* step, int error) {
        ::unlink(temp.c_str());
        fail(target, step, error);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            discard("write", error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        discard("close", errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        discard("rename", errno);
    }
}

}  // namespace

std::string_view SharedState::rawValue(Mode mode) {
    switch (mode) {
        case Mode::Passthrough:
            return "passthrough";
        case Mode::Loop:
            return "loop";
    }
    return "passthrough";
}

std::optional<SharedState::Mode> SharedState::modeFromRaw(std::string_view raw) {
    for (const Mode mode : {Mode::Passthrough, Mode::Loop}) {
        if (raw == rawValue(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

SharedState SharedState::fallback() {
    return SharedState{Mode::Passthrough, std::nullopt, std::nullopt, false, std::nullopt};
}

SharedState SharedState::read() {
    const auto bytes = readFile(AppGroup::stateFile());
    if (!bytes) {
        return fallback();
    }
    return decode(*bytes).value_or(fallback());
}

void SharedState::write() const {
    const std::string bytes = encode();
    writeAtomically(AppGroup::stateFile(), bytes);
}

bool SharedState::clipReloadRequired(const std::optional<SharedState>& old,
                                     const SharedState& next) {
    return !old || old->mode != Mode::Loop || old->activeClipId != next.activeClipId ||
           old->activeClipRevision != next.activeClipRevision;
}

std::optional<SharedState> SharedState::decode(std::string_view bytes) {
    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const Json& mode = field(json, kMode);
    if (!mode.is_string()) {
        return std::nullopt;
    }
    const auto parsedMode = modeFromRaw(mode.get_ref<const std::string&>());
    if (!parsedMode) {
        return std::nullopt;
    }
    SharedState state = fallback();
    state.mode = *parsedMode;
    if (!optionalString(json, kActiveClipId, state.activeClipId) ||
        !optionalString(json, kSourceCameraUID, state.sourceCameraUID)) {
        return std::nullopt;
    }
    const Json& monitor = field(json, kAppWantsLiveMonitor);
    if (!monitor.is_null()) {
        if (!monitor.is_boolean()) {
            return std::nullopt;
        }
        state.appWantsLiveMonitor = monitor.get<bool>();
    }
    const Json& revision = field(json, kActiveClipRevision);
    if (!revision.is_null()) {
        state.activeClipRevision = wholeNumber(revision);
        if (!state.activeClipRevision) {
            return std::nullopt;
        }
    }
    return state;
}

std::string SharedState::encode() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[kMode] = rawValue(mode);
    if (activeClipId) {
        json[kActiveClipId] = *activeClipId;
    }
    if (sourceCameraUID) {
        json[kSourceCameraUID] = *sourceCameraUID;
    }
    json[kAppWantsLiveMonitor] = appWantsLiveMonitor;
    if (activeClipRevision) {
        json[kActiveClipRevision] = *activeClipRevision;
    }
    try {
        return json.dump();
    } catch (const nlohmann::json::exception& error) {
        throw StorageError(std::string("Could not encode the shared state: ") + error.what());
    }
}

}  // namespace velmora
