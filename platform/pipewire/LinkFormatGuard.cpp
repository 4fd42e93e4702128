/*
 * Refuses PipeWire links out of this node whose input client cannot take the format the node's
 * port holds. A registry listener records each link's output node and input port in links_. When
 * the node is streaming with a known format, it binds the input port, asks for its EnumFormat
 * params, and follows with a sync. When the sync comes back, onCheckDone destroys the link if no
 * offered format intersects format_. A change of node, streaming state or format drops every
 * pending check and checks all known links again.
 */
#include "platform/pipewire/LinkFormatGuard.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/pod/filter.h>
#include <spa/pod/pod.h>
#pragma GCC diagnostic pop

#include "platform/Log.h"
#include "platform/pipewire/PipeWireConnection.h"

namespace velmora::platform {

namespace {

// Accepts only a whole decimal string that fits 32 bits: "42x" and the empty string are refused.
bool parseId(const char* text, std::uint32_t* id) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > 0xfffffffful) {
        return false;
    }
    *id = std::uint32_t(value);
    return true;
}

}  // namespace

struct LinkFormatGuard::Hooks {
    spa_hook registryListener{};
    pw_registry_events registryEvents{};
};

// One question to a client's port: which of its formats match the port's format.
struct LinkFormatGuard::Check {
    LinkFormatGuard* owner = nullptr;
    std::uint32_t link = 0;
    pw_proxy* port = nullptr;
    spa_hook portListener{};
    spa_hook proxyListener{};
    pw_port_events portEvents{};
    pw_proxy_events proxyEvents{};
    // Stays -1 until the sync is sent, so no done event can match before then.
    int syncSeq = -1;
    bool offered = false;  // the port listed formats
    bool matched = false;  // one of them takes the port's format
    bool finished = false;
};

LinkFormatGuard::LinkFormatGuard(PipeWireConnection& connection)
    : connection_(connection), hooks_(std::make_unique<Hooks>()) {
    registry_ = pw_core_get_registry(connection_.core(), PW_VERSION_REGISTRY, 0);
    // Without a registry the guard does nothing: check() returns before binding anything.
    if (registry_ == nullptr) {
        return;
    }
    hooks_->registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    hooks_->registryEvents.global = [](void* data, std::uint32_t id, std::uint32_t,
                                       const char* type, std::uint32_t, const spa_dict* props) {
        static_cast<LinkFormatGuard*>(data)->onGlobal(id, type, props);
    };
    hooks_->registryEvents.global_remove = [](void* data, std::uint32_t id) {
        static_cast<LinkFormatGuard*>(data)->onGlobalRemove(id);
    };
    // Once the listener is added, the registry also announces the links that already exist.
    pw_registry_add_listener(registry_, &hooks_->registryListener, &hooks_->registryEvents, this);
}

LinkFormatGuard::~LinkFormatGuard() {
    // Every port proxy is released before the registry it was bound through.
    for (auto& check : checks_) {
        drop(*check);
    }
    checks_.clear();
    if (registry_ != nullptr) {
        spa_hook_remove(&hooks_->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
}

void LinkFormatGuard::setNode(std::uint32_t nodeId) {
    if (nodeId == node_) {
        return;
    }
    node_ = nodeId;
    checkAll();
}

void LinkFormatGuard::setStreaming(bool streaming) {
    if (streaming == streaming_) {
        return;
    }
    streaming_ = streaming;
    checkAll();
}

void LinkFormatGuard::setFormat(const spa_pod* format) {
    if (format == nullptr) {
        format_.clear();
    } else {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(format);
        // The pod is copied whole, header included, so checks can use it after the caller's pod is
        // gone.
        format_.assign(bytes, bytes + SPA_POD_SIZE(format));
    }
    checkAll();
}

void LinkFormatGuard::onGlobal(std::uint32_t id, const char* type, const spa_dict* props) {
    if (type == nullptr || props == nullptr || std::string(type) != PW_TYPE_INTERFACE_Link) {
        return;
    }
    Link link{};
    // A link missing either its output node or its input port is not recorded.
    if (!parseId(spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE), &link.outputNode) ||
        !parseId(spa_dict_lookup(props, PW_KEY_LINK_INPUT_PORT), &link.inputPort)) {
        return;
    }
    // A repeated link id replaces the earlier entry.
    links_[id] = link;
    check(id, link);
}

void LinkFormatGuard::onGlobalRemove(std::uint32_t id) {
    links_.erase(id);
    for (auto& check : checks_) {
        // Finished checks are left for the next sweep in check(), since their proxy may be in the
        // middle of its own event.
        if (check->link == id && !check->finished) {
            drop(*check);
        }
    }
}

void LinkFormatGuard::checkAll() {
    // A new format or node makes every answer so far stale.
    for (auto& check : checks_) {
        drop(*check);
    }
    checks_.clear();
    for (const auto& [id, link] : links_) {
        check(id, link);
    }
}

void LinkFormatGuard::check(std::uint32_t linkId, const Link& link) {
    // Destroys the proxies of checks that finished earlier, outside their done events, and removes
    // those checks.
    checks_.remove_if([this](const std::unique_ptr<Check>& check) {
        if (check->finished) {
            drop(*check);
        }
        return check->finished;
    });
    // Checks only links out of this node, and only while it streams a known format.
    if (registry_ == nullptr || !streaming_ || format_.empty() || link.outputNode != node_) {
        return;
    }
    auto check = std::make_unique<Check>();
    check->owner = this;
    check->link = linkId;
    check->port = static_cast<pw_proxy*>(
        pw_registry_bind(registry_, link.inputPort, PW_TYPE_INTERFACE_Port, PW_VERSION_PORT, 0));
    if (check->port == nullptr) {
        return;
    }
    check->portEvents.version = PW_VERSION_PORT_EVENTS;
    check->portEvents.param = [](void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                                 const spa_pod* param) {
        auto* check = static_cast<Check*>(data);
        // Only EnumFormat answers count; any one that matches is enough.
        if (id != SPA_PARAM_EnumFormat || param == nullptr) {
            return;
        }
        check->offered = true;
        check->matched = check->matched || check->owner->takes(param);
    };
    check->proxyEvents.version = PW_VERSION_PROXY_EVENTS;
    check->proxyEvents.done = [](void* data, int seq) {
        auto* check = static_cast<Check*>(data);
        // Only the answer to this check's own sync finishes it; a stale or repeated done is
        // ignored.
        if (seq == check->syncSeq && !check->finished) {
            check->owner->onCheckDone(*check);
        }
    };
    pw_port_add_listener(reinterpret_cast<pw_port*>(check->port), &check->portListener,
                         &check->portEvents, check.get());
    pw_proxy_add_listener(check->port, &check->proxyListener, &check->proxyEvents, check.get());
    // The daemon answers with the client's formats, then with the sync.
    pw_port_enum_params(reinterpret_cast<pw_port*>(check->port), 0, SPA_PARAM_EnumFormat, 0,
                        UINT32_MAX, nullptr);
    // The sync is sent after the enumeration, so its done arrives only after every format reply.
    check->syncSeq = pw_proxy_sync(check->port, 0);
    checks_.push_back(std::move(check));
}

bool LinkFormatGuard::takes(const spa_pod* offered) const {
    // The intersection is built in a 4096-byte scratch buffer; one that does not fit fails and
    // counts as no match.
    std::uint8_t buffer[4096];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    spa_pod* common = nullptr;
    // spa_pod_filter returns a negative value when the two pods have no common format.
    return spa_pod_filter(&builder, &common, offered,
                          reinterpret_cast<const spa_pod*>(format_.data())) >= 0;
}

void LinkFormatGuard::onCheckDone(Check& check) {
    const std::uint32_t link = check.link;
    // A port that lists no formats takes any.
    const bool takes = check.matched || !check.offered;
    // The proxy goes later, outside its own event.
    check.finished = true;
    // By now the link may be gone or streaming may have stopped; then it is left alone.
    if (takes || !streaming_ || links_.count(link) == 0) {
        return;
    }
    Log("com.qelvarn.velmora.pipewire", "VideoSource")
        .notice("refusing link " + std::to_string(link) +
                ": its client cannot take the format the node's port holds");
    // Destroying the link's global asks the daemon to remove the link.
    pw_registry_destroy(registry_, link);
}

void LinkFormatGuard::drop(Check& check) {
    // port is nulled after destroying it, so calling drop twice is harmless.
    if (check.port != nullptr) {
        spa_hook_remove(&check.portListener);
        spa_hook_remove(&check.proxyListener);
        pw_proxy_destroy(check.port);
        check.port = nullptr;
    }
    check.finished = true;
}

}  // namespace velmora::platform
