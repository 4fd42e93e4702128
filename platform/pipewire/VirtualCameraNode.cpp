/*
 * Answers whether the camera daemon's video source node exists, and optionally whether it runs, by
 * opening a short-lived PipeWire connection for each query. find() listens on the registry with a
 * NodeSearch and waits one round trip so present globals get announced; when running is asked, it
 * binds the found node with a NodeState listener and waits a second round trip for its info.
 * Listeners are added and removed, and proxies made and destroyed, under the connection's lock,
 * because callbacks run on the loop thread; the atomics carry results back to the calling thread.
 */
#include "platform/pipewire/VirtualCameraNode.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/PipeWireConnection.h"

namespace velmora::platform::VirtualCameraNode {

namespace {

// Registry listener: notes whether a node with the camera's name was announced. Runs on the
// connection's loop thread.
struct NodeSearch {
    // Stored with release after id, so a reader that acquires true also sees the matching id.
    std::atomic<bool> found{false};
    // Meaningful only once found is true; if several nodes carry the name, the last one announced
    // wins.
    std::atomic<std::uint32_t> id{SPA_ID_INVALID};
    // The registry keeps this hook's address, so the struct must stay alive until the hook is
    // removed at the end of find.
    spa_hook hook{};
    pw_registry_events events{};

    NodeSearch() {
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type,
                           std::uint32_t, const spa_dict* props) {
            // Non-node globals and nodes without properties are skipped.
            if (type == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 ||
                props == nullptr) {
                return;
            }
            const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
            if (name != nullptr &&
                std::strcmp(name, PipeWireCameraSystem::kVirtualCameraNodeName) == 0) {
                auto* search = static_cast<NodeSearch*>(data);
                search->id.store(id, std::memory_order_relaxed);
                search->found.store(true, std::memory_order_release);
            }
        };
    }
};

// Node listener: notes whether the node runs, that is, some client streams from it.
struct NodeState {
    std::atomic<bool> running{false};
    spa_hook hook{};
    pw_node_events events{};

    NodeState() {
        events.version = PW_VERSION_NODE_EVENTS;
        // Info can arrive more than once; each one overwrites running, so the last state seen
        // before the round trip answers is the one read.
        events.info = [](void* data, const pw_node_info* info) {
            if (info != nullptr) {
                static_cast<NodeState*>(data)->running.store(info->state == PW_NODE_STATE_RUNNING,
                                                             std::memory_order_release);
            }
        };
    }
};

// Returns false whenever connecting or getting the registry fails, so "no daemon" and "no node"
// look the same to callers.
bool find(std::chrono::milliseconds timeout, bool mustRun) {
    auto connection = PipeWireConnection::open("Velmora camera probe", nullptr);
    if (!connection) {
        return false;
    }
    NodeSearch search;
    pw_registry* registry = nullptr;
    {
        PipeWireConnection::Lock lock(*connection);
        registry = pw_core_get_registry(connection->core(), PW_VERSION_REGISTRY, 0);
        if (registry == nullptr) {
            return false;
        }
        pw_registry_add_listener(registry, &search.hook, &search.events, &search);
    }
    // The daemon announces every present object before it answers the round trip.
    connection->roundTrip(timeout);
    bool running = false;
    // Only isRunning binds the node, so isPublished costs a single round trip.
    if (mustRun && search.found.load(std::memory_order_acquire)) {
        // Binding the node makes the daemon send its info, state included, before the next
        // round trip's answer.
        NodeState state;
        pw_proxy* node = nullptr;
        {
            PipeWireConnection::Lock lock(*connection);
            node = static_cast<pw_proxy*>(
                pw_registry_bind(registry, search.id.load(std::memory_order_relaxed),
                                 PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (node != nullptr) {
                pw_proxy_add_object_listener(node, &state.hook, &state.events, &state);
            }
        }
        if (node != nullptr) {
            // The hook is removed before the proxy is destroyed and before state leaves scope, so
            // no later callback writes into a dead NodeState.
            connection->roundTrip(timeout);
            PipeWireConnection::Lock lock(*connection);
            spa_hook_remove(&state.hook);
            pw_proxy_destroy(node);
        }
        // Stays false when binding failed.
        running = state.running.load(std::memory_order_acquire);
    }
    {
        PipeWireConnection::Lock lock(*connection);
        spa_hook_remove(&search.hook);
        // The registry is itself a proxy, which is why it is destroyed through the proxy call.
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    // With mustRun false only found counts; with mustRun true a found but idle node gives false.
    return search.found.load(std::memory_order_acquire) && (!mustRun || running);
}

}  // namespace

bool isPublished(std::chrono::milliseconds timeout) {
    return find(timeout, false);
}

bool isRunning(std::chrono::milliseconds timeout) {
    return find(timeout, true);
}

}  // namespace velmora::platform::VirtualCameraNode
