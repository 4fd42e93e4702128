#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

struct pw_registry;
struct spa_dict;
struct spa_pod;

namespace velmora::platform {

class PipeWireConnection;

// Refuses, for one node of ours, the clients that cannot take the format its port holds.
//
// A running output port holds one format, which every later link shares. PipeWire hands that
// format to a later client even when the client never offered it; such a client cannot use the
// pictures and may leave the buffers it is given unread, and as every link of the port shares
// those buffers, a client that keeps them starves the node and with it the clients it serves.
// So each link from the node is checked against the format once both are known: the client's
// port is asked for the formats it takes, and the link of a client none of whose formats takes
// the port's is removed (a port that lists no formats takes any).
// The refused client keeps its stream; it just gets no link from this node.
//
// Loop thread only (made and destroyed with the connection's lock held); the connection
// outlives it.
class LinkFormatGuard {
public:
    explicit LinkFormatGuard(PipeWireConnection& connection);
    ~LinkFormatGuard();

    LinkFormatGuard(const LinkFormatGuard&) = delete;
    LinkFormatGuard& operator=(const LinkFormatGuard&) = delete;

    // The node's id in the graph, once it has one.
    void setNode(std::uint32_t nodeId);
    // Whether a client streams: only then does the port's format hold (an idle node takes the
    // format of its next client), so only then are clients refused.
    void setStreaming(bool streaming);
    // The format the node's port holds (copied), or null when it holds none.
    void setFormat(const spa_pod* format);

private:
    struct Hooks;
    struct Check;
    struct Link {
        std::uint32_t outputNode;
        std::uint32_t inputPort;
    };

    void onGlobal(std::uint32_t id, const char* type, const spa_dict* props);
    void onGlobalRemove(std::uint32_t id);
    void checkAll();
    void check(std::uint32_t linkId, const Link& link);
    // Whether a format the client offers takes the port's.
    [[nodiscard]] bool takes(const spa_pod* offered) const;
    void onCheckDone(Check& check);
    void drop(Check& check);

    PipeWireConnection& connection_;
    std::unique_ptr<Hooks> hooks_;
    pw_registry* registry_ = nullptr;
    std::uint32_t node_ = 0xffffffffu;
    bool streaming_ = false;
    std::vector<std::uint8_t> format_;  // empty: none
    std::map<std::uint32_t, Link> links_;
    std::list<std::unique_ptr<Check>> checks_;
};

}  // namespace velmora::platform
