/*
 * Keeps a live list of the PipeWire graph's camera nodes. open() connects, takes the registry and
 * hooks C callbacks that forward each global's arrival or removal to onGlobal and onGlobalRemove;
 * binding the "default" metadata adds onDefaultProperty, which tracks the default video source.
 * onGlobal records client process ids, device APIs and candidate nodes in maps keyed by global id,
 * and isCamera judges a node against those maps each time it is asked. Added and removed cameras
 * reach listeners through notify. A broken connection empties every map and reports each camera
 * gone.
 */
#include "platform/pipewire/PipeWireCameraRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

namespace velmora::platform {

namespace {

// How long opening waits for the daemon to list what it has.
constexpr std::chrono::seconds kFirstListingTimeout{5};

// A missing dictionary and a missing key both give an empty string, so callers cannot tell an
// absent key from an empty value.
std::string lookup(const spa_dict* props, const char* key) {
    const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    return value != nullptr ? std::string(value) : std::string();
}

// The whole value must parse: "42" gives 42, while "42x", "" or a number out of T's range give
// nullopt, because end must reach the last character and ec must be clear.
template <class T>
std::optional<T> lookupNumber(const spa_dict* props, const char* key) {
    const std::string text = lookup(props, key);
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "default.video.source" holds {"name": "<node.name>"}.
std::optional<std::string> nodeNameFromMetadataValue(const char* value) {
    // A null value means the key was removed, which clears the default.
    if (value == nullptr) {
        return std::nullopt;
    }
    // With exceptions off, malformed JSON yields a discarded value instead of throwing. {"name":
    // "cam0"} gives "cam0"; {"name": ""}, {"name": 3} or a bare string give nullopt.
    const auto json = nlohmann::json::parse(value, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto name = json.find("name");
    if (name == json.end() || !name->is_string() || name->get<std::string>().empty()) {
        return std::nullopt;
    }
    return name->get<std::string>();
}

constexpr const char* kDefaultVideoSourceKey = "default.video.source";
// A program's video output stream, such as the camera daemon's monitor output.
constexpr std::string_view kMonitorClass = "Stream/Output/Video";

}  // namespace

struct PipeWireCameraRegistry::Hooks {
    spa_hook registry{};
    pw_registry_events registryEvents{};
    spa_hook metadata{};
    pw_metadata_events metadataEvents{};
};

std::shared_ptr<PipeWireCameraRegistry> PipeWireCameraRegistry::open(
    const std::string& applicationName, std::set<std::string> excludedNodeNames, std::string* error,
    std::set<std::string> monitorNodeNames) {
    auto connection = PipeWireConnection::open(applicationName, error);
    if (!connection) {
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<PipeWireCameraRegistry> registry(new PipeWireCameraRegistry());
    registry->connection_ = std::move(connection);
    registry->excludedNodeNames_ = std::move(excludedNodeNames);
    registry->monitorNodeNames_ = std::move(monitorNodeNames);
    registry->hooks_ = std::make_unique<Hooks>();
    {
        // The proxy is made and its listener hooked under the loop lock, so the loop thread cannot
        // deliver a global to an object still being set up.
        PipeWireConnection::Lock lock(*registry->connection_);
        registry->registry_ =
            pw_core_get_registry(registry->connection_->core(), PW_VERSION_REGISTRY, 0);
        if (registry->registry_ == nullptr) {
            if (error != nullptr) {
                *error = "cannot get the PipeWire registry";
            }
            // Returning here destroys the new registry, whose destructor finds registry_ null and
            // only drops the connection.
            return nullptr;
        }
        auto& events = registry->hooks_->registryEvents;
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = [](void* data, std::uint32_t id, std::uint32_t /*permissions*/,
                           const char* type, std::uint32_t /*version*/, const spa_dict* props) {
            static_cast<PipeWireCameraRegistry*>(data)->onGlobal(id, type, props);
        };
        events.global_remove = [](void* data, std::uint32_t id) {
            static_cast<PipeWireCameraRegistry*>(data)->onGlobalRemove(id);
        };
        // The raw pointer stays valid for the callbacks because the destructor removes this hook
        // before the object goes.
        pw_registry_add_listener(registry->registry_, &registry->hooks_->registry, &events,
                                 registry.get());
        // The registry outlives its connection's loop thread (the destructor stops it first).
        registry->connection_->setOnBroken([raw = registry.get()] { raw->onConnectionBroken(); });
    }
    // Two round trips: the first brings the globals, the second what binding the default
    // metadata brought (its present properties).
    if (!registry->connection_->roundTrip(kFirstListingTimeout) ||
        !registry->connection_->roundTrip(kFirstListingTimeout)) {
        if (error != nullptr) {
            *error = "PipeWire did not answer";
        }
        return nullptr;
    }
    return registry;
}

PipeWireCameraRegistry::~PipeWireCameraRegistry() {
    if (!connection_) {
        return;
    }
    PipeWireConnection::Lock lock(*connection_);
    // The broken handler is cleared first, then the metadata and the registry, each hook removed
    // before its proxy, so no event reaches a half-destroyed object.
    connection_->setOnBroken(nullptr);  // the loop thread outlives this body
    destroyMetadata();
    if (registry_ != nullptr) {
        spa_hook_remove(&hooks_->registry);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
    }
}

// Entries are copied under the lock and sorted after it is released; order rises with each stored
// node, so the sort gives appearance order.
std::vector<PipeWireCameraNode> PipeWireCameraRegistry::cameras() const {
    std::vector<std::pair<std::uint64_t, PipeWireCameraNode>> found;
    {
        PipeWireConnection::Lock lock(*connection_);
        for (const auto& [id, node] : nodes_) {
            if (isCamera(node)) {
                found.emplace_back(node.order, toCamera(id, node));
            }
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PipeWireCameraNode> result;
    result.reserve(found.size());
    for (auto& entry : found) {
        result.push_back(std::move(entry.second));
    }
    return result;
}

std::optional<PipeWireCameraNode> PipeWireCameraRegistry::camera(
    const std::string& uniqueID) const {
    // Each call takes a fresh snapshot, so the result reflects the graph at that moment.
    for (auto& node : cameras()) {
        if (node.device.uniqueID == uniqueID) {
            return node;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PipeWireCameraRegistry::defaultSourceName() const {
    PipeWireConnection::Lock lock(*connection_);
    return defaultSourceName_;
}

std::uint64_t PipeWireCameraRegistry::addListener(Listener listener) {
    PipeWireConnection::Lock lock(*connection_);
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    const std::uint64_t token = nextListenerToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void PipeWireCameraRegistry::removeListener(std::uint64_t token) {
    PipeWireConnection::Lock lock(*connection_);
    listeners_.erase(token);
}

void PipeWireCameraRegistry::setOnDisconnected(std::function<void()> handler) {
    PipeWireConnection::Lock lock(*connection_);
    onDisconnected_ = std::move(handler);
}

// Runs on the loop thread. The gone list is built before the maps are cleared, because toCamera
// needs the node data; the proxies stay, but cameras() lists nothing from here on.
void PipeWireCameraRegistry::onConnectionBroken() {
    // Nothing of the old graph can be reached any more: its cameras are gone for our listeners.
    std::vector<PipeWireCameraNode> gone;
    for (const auto& [id, node] : nodes_) {
        if (isCamera(node)) {
            gone.push_back(toCamera(id, node));
        }
    }
    nodes_.clear();
    deviceApis_.clear();
    clientPids_.clear();
    defaultSourceName_.reset();
    for (const auto& camera : gone) {
        notify(camera, false);
    }
    if (onDisconnected_) {
        onDisconnected_();
    }
}

void PipeWireCameraRegistry::onGlobal(std::uint32_t id, const char* type, const spa_dict* props) {
    if (type == nullptr) {
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        // The daemon fills in the peer's process id itself; the client cannot fake it.
        if (auto pid = lookupNumber<long>(props, PW_KEY_SEC_PID)) {
            // A client without a parseable pid is not recorded, so its nodes pass the own-process
            // test.
            clientPids_[id] = *pid;
        }
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
        // Recorded even when empty, so an empty API is not mistaken for a device that has not
        // arrived.
        deviceApis_[id] = lookup(props, PW_KEY_DEVICE_API);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        // Only the first "default" metadata is bound; others are ignored while one is held.
        if (lookup(props, PW_KEY_METADATA_NAME) == "default" && defaultMetadata_ == nullptr) {
            defaultMetadata_ = static_cast<pw_metadata*>(pw_registry_bind(
                registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            if (defaultMetadata_ != nullptr) {
                defaultMetadataId_ = id;
                auto& events = hooks_->metadataEvents;
                events.version = PW_VERSION_METADATA_EVENTS;
                events.property = [](void* data, std::uint32_t subject, const char* key,
                                     const char* /*type*/, const char* value) {
                    static_cast<PipeWireCameraRegistry*>(data)->onDefaultProperty(subject, key,
                                                                                  value);
                    return 0;
                };
                // Its current properties arrive as events after binding, which is why open waits
                // for a second round trip.
                pw_metadata_add_listener(defaultMetadata_, &hooks_->metadata, &events, this);
            }
        }
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) {
        return;
    }
    const std::string mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
    // Every Video/Source node is stored, camera or not; a monitor-class node is stored only if its
    // node.name was asked for.
    if (mediaClass != "Video/Source" &&
        !(mediaClass == kMonitorClass &&
          monitorNodeNames_.count(lookup(props, PW_KEY_NODE_NAME)) != 0)) {
        return;
    }
    Node node;
    // Falls back to the global id when object.serial is absent or unparsable.
    node.serial = lookupNumber<std::uint64_t>(props, PW_KEY_OBJECT_SERIAL).value_or(id);
    node.name = lookup(props, PW_KEY_NODE_NAME);
    node.description = lookup(props, PW_KEY_NODE_DESCRIPTION);
    node.role = lookup(props, PW_KEY_MEDIA_ROLE);
    node.mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
    node.deviceApi = lookup(props, PW_KEY_DEVICE_API);
    node.clientId = lookupNumber<std::uint32_t>(props, PW_KEY_CLIENT_ID);
    node.deviceId = lookupNumber<std::uint32_t>(props, PW_KEY_DEVICE_ID);
    node.order = nextOrder_++;
    // A repeated id replaces the stored node, and the replacement gets a new, later order.
    const auto [it, inserted] = nodes_.insert_or_assign(id, std::move(node));
    (void)inserted;
    // Only a node that is a camera on arrival is announced as added.
    if (isCamera(it->second)) {
        notify(toCamera(id, it->second), true);
    }
}

void PipeWireCameraRegistry::onGlobalRemove(std::uint32_t id) {
    // defaultMetadataId_ is 0 while nothing is bound, so the pointer check keeps a global with id
    // 0 from being taken for the metadata.
    if (id == defaultMetadataId_ && defaultMetadata_ != nullptr) {
        destroyMetadata();
        defaultSourceName_.reset();
        return;
    }
    // An id names one global of one type, so erasing it from every map is harmless for the maps
    // that never held it.
    clientPids_.erase(id);
    deviceApis_.erase(id);
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) {
        return;
    }
    const bool wasCamera = isCamera(it->second);
    // Judged and converted before the erase, since both need the node's data.
    const PipeWireCameraNode camera = toCamera(id, it->second);
    nodes_.erase(it);
    if (wasCamera) {
        notify(camera, false);
    }
}

void PipeWireCameraRegistry::onDefaultProperty(std::uint32_t subject, const char* key,
                                               const char* value) {
    if (key == nullptr) {
        // Everything was cleared.
        defaultSourceName_.reset();
        return;
    }
    // Only the global setting (subject PW_ID_CORE) counts; an unparsable value resets the default
    // to none.
    if (subject == PW_ID_CORE && std::strcmp(key, kDefaultVideoSourceKey) == 0) {
        defaultSourceName_ = nodeNameFromMetadataValue(value);
    }
}

bool PipeWireCameraRegistry::isCamera(const Node& node) const {
    // Tests run in order: name, own process, monitor class, Video/Source, role, then API. A node
    // with no role and no device.api whose device.id points to a device recorded with "v4l2" is a
    // camera.
    if (node.name.empty() || excludedNodeNames_.count(node.name) != 0) {
        return false;
    }
    if (node.clientId) {
        const auto client = clientPids_.find(*node.clientId);
        // The owning client's daemon-reported pid is compared with ours, so nodes this process
        // creates are never listed.
        if (client != clientPids_.end() && client->second == long(::getpid())) {
            return false;
        }
    }
    if (node.mediaClass == kMonitorClass) {
        return monitorNodeNames_.count(node.name) != 0;
    }
    if (node.mediaClass != "Video/Source") {
        return false;
    }
    if (node.role == "Camera") {
        return true;
    }
    std::string api = node.deviceApi;
    if (api.empty() && node.deviceId) {
        const auto device = deviceApis_.find(*node.deviceId);
        if (device != deviceApis_.end()) {
            api = device->second;
        }
    }
    // The node's own device.api wins; its device's API is used only when the node gives none.
    return api == "v4l2" || api == "libcamera";
}

PipeWireCameraNode PipeWireCameraRegistry::toCamera(std::uint32_t id, const Node& node) {
    PipeWireCameraNode camera;
    camera.id = id;
    camera.serial = node.serial;
    camera.device.uniqueID = node.name;
    // An empty description falls back to node.name.
    camera.device.localizedName = node.description.empty() ? node.name : node.description;
    return camera;
}

void PipeWireCameraRegistry::notify(const PipeWireCameraNode& node, bool added) {
    // A copy, so that a listener may add or remove listeners.
    std::vector<Listener> listeners;
    listeners.reserve(listeners_.size());
    // Called from loop-thread events while the loop lock is held, so listeners_ is read under that
    // lock.
    for (const auto& [token, listener] : listeners_) {
        listeners.push_back(listener);
    }
    for (const auto& listener : listeners) {
        listener(node, added);
    }
}

void PipeWireCameraRegistry::destroyMetadata() {
    if (defaultMetadata_ != nullptr) {
        // The hook goes before the proxy; the id is reset with the pointer so onGlobalRemove only
        // matches a bound metadata object.
        spa_hook_remove(&hooks_->metadata);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(defaultMetadata_));
        defaultMetadata_ = nullptr;
        defaultMetadataId_ = 0;
    }
}

}  // namespace velmora::platform
