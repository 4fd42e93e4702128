/*
 * Converts SharedState to and from the JSON record in the App Group state file. Reading goes
 * through JsonFields and fromObject and falls back to fallback() on any failure. Writing goes
 * through encode and an atomic replace, and any failure there becomes a StorageError.
 */
#include "VelmoraShared/SharedState.h"

#include <nlohmann/json.hpp>

#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/JsonFields.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Files.h"

namespace velmora {

namespace {

namespace Files = platform::Files;

constexpr std::string_view kMode = "mode";
constexpr std::string_view kActiveClipId = "activeClipId";
constexpr std::string_view kSourceCameraUID = "sourceCameraUID";
constexpr std::string_view kAppWantsLiveMonitor = "appWantsLiveMonitor";
constexpr std::string_view kActiveClipRevision = "activeClipRevision";

}  // namespace

std::string_view SharedState::rawValue(Mode mode) {
    switch (mode) {
        case Mode::Passthrough:
            return "passthrough";
        case Mode::Loop:
            return "loop";
    }
    // Reached only for a Mode value outside the two enumerators, which is written as passthrough.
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
    return readReporting().state;
}

SharedStateReading SharedState::readReporting() {
    JsonFields::RecordFile file = JsonFields::readRecord(AppGroup::stateFile());
    if (!file.object) {
        // With no object, the result is the fallback plus whatever problem readRecord reported.
        return {fallback(), std::move(file.problem)};
    }
    // An object whose mode or fields do not decode also becomes fallback(), but with an empty
    // problem, so such a file is not reported.
    return {fromObject(*file.object).value_or(fallback()), {}};
}

void SharedState::write() const {
    const std::string bytes = encode();
    const std::filesystem::path target = AppGroup::stateFile();
    const Files::WriteResult written = Files::writeAtomically(target, bytes);
    // A nonzero error means the atomic replace failed; describeFailure's message names the target
    // path.
    if (written.error != 0) {
        throw StorageError(Files::describeFailure(target, written));
    }
}

bool SharedState::clipReloadRequired(const std::optional<SharedState>& old,
                                     const SharedState& next) {
    // Example: an old loop state with clip "a" at revision 3 and a next state with clip "a" at
    // revision 4 give true; the same id and revision give false, even when next is passthrough.
    return !old || old->mode != Mode::Loop || old->activeClipId != next.activeClipId ||
           old->activeClipRevision != next.activeClipRevision;
}

std::optional<SharedState> SharedState::decode(std::string_view bytes) {
    const auto json = JsonFields::parseObject(bytes);
    if (!json) {
        return std::nullopt;
    }
    return fromObject(*json);
}

std::optional<SharedState> SharedState::fromObject(const nlohmann::json& json) {
    const auto mode = JsonFields::stringValue(JsonFields::field(json, kMode));
    // A missing, non-string or unknown mode rejects the whole record.
    const auto parsedMode = mode ? modeFromRaw(*mode) : std::nullopt;
    if (!parsedMode) {
        return std::nullopt;
    }
    // Starting from fallback() gives every absent optional key its default, for example
    // appWantsLiveMonitor false.
    SharedState state = fallback();
    state.mode = *parsedMode;
    std::optional<bool> monitor;
    // Each optionalField call fails for a present key of the wrong type, which rejects the whole
    // record; evaluation stops at the first failure.
    if (!JsonFields::optionalField(json, kActiveClipId, JsonFields::stringValue,
                                   state.activeClipId) ||
        !JsonFields::optionalField(json, kSourceCameraUID, JsonFields::stringValue,
                                   state.sourceCameraUID) ||
        !JsonFields::optionalField(json, kAppWantsLiveMonitor, JsonFields::boolValue, monitor) ||
        !JsonFields::optionalField(json, kActiveClipRevision, JsonFields::wholeNumber,
                                   state.activeClipRevision)) {
        return std::nullopt;
    }
    state.appWantsLiveMonitor = monitor.value_or(state.appWantsLiveMonitor);
    return state;
}

std::string SharedState::encode() const {
    // ordered_json keeps insertion order, so the file lists its keys in field order.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[kMode] = rawValue(mode);
    if (activeClipId) {
        json[kActiveClipId] = *activeClipId;
    }
    if (sourceCameraUID) {
        json[kSourceCameraUID] = *sourceCameraUID;
    }
    // Always written, unlike the optional fields, because it has no absent state.
    json[kAppWantsLiveMonitor] = appWantsLiveMonitor;
    if (activeClipRevision) {
        json[kActiveClipRevision] = *activeClipRevision;
    }
    try {
        // dump throws for text that is not valid UTF-8, and that exception is turned into a
        // StorageError.
        return json.dump();
    } catch (const nlohmann::json::exception& error) {
        throw StorageError(std::string("Could not encode the shared state: ") + error.what());
    }
}

}  // namespace velmora
