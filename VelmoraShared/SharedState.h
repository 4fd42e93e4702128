#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// The shared state file's record: what the main program wants the virtual camera to show.
//
// The main program writes it whole and atomically to AppGroup::stateFile() ("state.json") and then
// posts the state notification; the camera extension re-reads it on each notification. The file is
// one compact JSON object, keys in field order, absent optional values left out:
//   {"mode":"loop","activeClipId":"<id>","sourceCameraUID":"<uid>","appWantsLiveMonitor":true,
//    "activeClipRevision":3}
// Readers match keys by name, ignore unknown keys and read null like a missing key. "mode" is
// required; a present key of the wrong JSON type makes the whole file unreadable, and an
// unreadable or missing file reads as fallback().
//
// A plain value; every operation may be called from any thread.
struct SharedState {
    enum class Mode { Passthrough, Loop };

    // "passthrough" and "loop".
    [[nodiscard]] static std::string_view rawValue(Mode mode);
    // The mode whose raw value is exactly raw (case-sensitive); none for any other text.
    [[nodiscard]] static std::optional<Mode> modeFromRaw(std::string_view raw);

    Mode mode;
    // The clip-store id of the clip to loop; written only in loop mode.
    std::optional<std::string> activeClipId;
    // The unique id of the real camera the user chose; none lets the extension pick its default.
    std::optional<std::string> sourceCameraUID;
    // The main program wants the extension's own capture running (honoured only while it holds
    // the alive lock).
    bool appWantsLiveMonitor;
    // Raised each time the active clip's movie is replaced under the same id; loop mode only.
    std::optional<std::int64_t> activeClipRevision;

    bool operator==(const SharedState&) const = default;

    // Passthrough, no clip, no camera, no live-monitor demand, no revision.
    [[nodiscard]] static SharedState fallback();

    // The current content of "state.json"; fallback() when it is missing or unreadable. Never
    // throws and never changes the file. Stops the process when the container is missing.
    [[nodiscard]] static SharedState read();

    // read(), with the reason a hostile file was refused, for callers that log it.
    [[nodiscard]] static struct SharedStateReading readReporting();

    // Replaces "state.json" atomically: a reader sees the old or the new content, never a mix.
    // Throws StorageError when the value cannot be encoded or the file cannot be written; the file
    // then keeps its previous content. Stops the process when the container is missing.
    void write() const;

    // Whether the extension must reload its loop clip when going from the applied state old to
    // next: no old state, old not in loop mode, or a different clip id or revision. next's mode is
    // not consulted.
    [[nodiscard]] static bool clipReloadRequired(const std::optional<SharedState>& old,
                                                 const SharedState& next);

    // The file's bytes to a state by the rules above; none when unreadable.
    [[nodiscard]] static std::optional<SharedState> decode(std::string_view bytes);
    // The same for the file's parsed JSON object.
    [[nodiscard]] static std::optional<SharedState> fromObject(const nlohmann::json& object);
    // The compact bytes written to the file. Throws StorageError when a text is not valid UTF-8.
    [[nodiscard]] std::string encode() const;
};

struct SharedStateReading {
    SharedState state;
    // Names the file and why it was refused when it exists but is no record of ours (not a
    // regular file, far too large, nested too deep, unreadable); empty otherwise.
    std::string problem;
};

}  // namespace velmora
