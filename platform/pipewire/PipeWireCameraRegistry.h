#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/CameraSystem.h"
#include "platform/pipewire/PipeWireConnection.h"

struct pw_registry;
struct pw_metadata;
struct spa_dict;

namespace velmora::platform {

// A camera node as the registry lists it.
struct PipeWireCameraNode {
    std::uint32_t id = 0;
    std::uint64_t serial = 0;  // object.serial: unlike the id, never reused
    CameraDevice device;       // uniqueID = node.name, localizedName = node.description
};

// The PipeWire graph's cameras, kept current from the registry: the video source nodes that are
// cameras (media.role "Camera", or a device whose device.api is "v4l2" or "libcamera"), apart
// from nodes with an excluded node.name and nodes made by this very process; and, when asked for
// by node.name, video output streams of other programs (the camera daemon's monitor output,
// "Stream/Output/Video"), which are no cameras to anybody else. Also follows the
// session manager's default video source ("default.video.source" in the "default" metadata).
//
// Any thread; the state lives on the connection's loop thread and is read under the loop lock.
// Listeners run on the loop thread with the loop lock held: they must only record and post.
// The connection (shared with the capture sessions, whose streams run on it) lives as long as
// the registry.
class PipeWireCameraRegistry {
public:
    // A camera node appeared (added) or went away.
    using Listener = std::function<void(const PipeWireCameraNode& node, bool added)>;

    // Connects and waits until the daemon has listed its present objects. Null with *error set
    // when no daemon answers.
    static std::shared_ptr<PipeWireCameraRegistry> open(
        const std::string& applicationName, std::set<std::string> excludedNodeNames,
        std::string* error, std::set<std::string> monitorNodeNames = {});
    ~PipeWireCameraRegistry();

    PipeWireCameraRegistry(const PipeWireCameraRegistry&) = delete;
    PipeWireCameraRegistry& operator=(const PipeWireCameraRegistry&) = delete;

    [[nodiscard]] PipeWireConnection& connection() { return *connection_; }

    // The cameras present now, in the order they appeared.
    [[nodiscard]] std::vector<PipeWireCameraNode> cameras() const;
    // The first present camera whose node.name is uniqueID.
    [[nodiscard]] std::optional<PipeWireCameraNode> camera(const std::string& uniqueID) const;
    // The node.name the session manager names as the default video source, if any.
    [[nodiscard]] std::optional<std::string> defaultSourceName() const;

    // Whether the daemon still answers.
    [[nodiscard]] bool isConnected() const { return !connection_->isBroken(); }

    // When the connection breaks, every camera is reported gone to the listeners, the registry
    // lists nothing from then on, and then handler runs, all on the loop thread (record and post
    // only). A broken registry stays broken; the owner opens a new one. Once this returns, a
    // handler set before never runs again.
    void setOnDisconnected(std::function<void()> handler);

    // The returned token removes the listener; after removeListener() returns it is not called
    // any more.
    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t token);

private:
    struct Node {
        std::uint64_t serial = 0;
        std::string name;
        std::string description;
        std::string role;
        std::string mediaClass;
        std::string deviceApi;
        std::optional<std::uint32_t> clientId;
        std::optional<std::uint32_t> deviceId;
        std::uint64_t order = 0;
    };
    struct Hooks;

    PipeWireCameraRegistry() = default;
    void onGlobal(std::uint32_t id, const char* type, const spa_dict* props);
    void onGlobalRemove(std::uint32_t id);
    void onDefaultProperty(std::uint32_t subject, const char* key, const char* value);
    [[nodiscard]] bool isCamera(const Node& node) const;
    [[nodiscard]] static PipeWireCameraNode toCamera(std::uint32_t id, const Node& node);
    void notify(const PipeWireCameraNode& node, bool added);
    void destroyMetadata();
    void onConnectionBroken();

    std::unique_ptr<PipeWireConnection> connection_;
    std::set<std::string> excludedNodeNames_;
    std::set<std::string> monitorNodeNames_;
    std::unique_ptr<Hooks> hooks_;
    // Loop thread (read elsewhere under the loop lock) from here on.
    pw_registry* registry_ = nullptr;
    pw_metadata* defaultMetadata_ = nullptr;
    std::uint32_t defaultMetadataId_ = 0;
    std::map<std::uint32_t, Node> nodes_;  // video source nodes and the monitors asked for
    std::map<std::uint32_t, std::string> deviceApis_;
    std::map<std::uint32_t, long> clientPids_;
    std::optional<std::string> defaultSourceName_;
    std::uint64_t nextOrder_ = 0;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextListenerToken_ = 1;
    std::function<void()> onDisconnected_;
};

}  // namespace velmora::platform
