#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace velmora::platform {

// One connection to the session's PipeWire daemon: a loop thread, a context and a core. Every
// PipeWire object made on this connection (streams, the registry, proxies) is driven by the loop
// thread, which holds the loop lock while it calls their listeners. Other threads touch such
// objects only while holding the lock (Lock below). The lock is recursive, so a listener may call
// code that takes it again.
//
// Any thread, except roundTrip(), which must not run on the loop thread. Destruction stops and
// joins the loop thread first; the objects made on the connection must be destroyed before it.
class PipeWireConnection {
public:
    // Holds the loop lock for its scope.
    class Lock {
    public:
        explicit Lock(const PipeWireConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* loop_;
    };

    // Connects as the named application. Null with *error set when no daemon answers.
    static std::unique_ptr<PipeWireConnection> open(const std::string& applicationName,
                                                    std::string* error);
    ~PipeWireConnection();

    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    [[nodiscard]] pw_thread_loop* threadLoop() const { return loop_.get(); }
    [[nodiscard]] pw_core* core() const { return core_; }

    // Waits until the daemon has answered everything sent on this connection so far, so that
    // every event it caused (registry globals, for one) has reached its listener. False when the
    // connection broke or the daemon did not answer in time.
    bool roundTrip(std::chrono::milliseconds timeout);

    // True once the daemon went away or refused the connection.
    [[nodiscard]] bool isBroken() const { return broken_.load(std::memory_order_acquire); }

    // handler runs once on the loop thread, with the loop lock held, when the connection breaks
    // (the daemon restarted or crashed). A broken connection stays broken: the owner opens a new
    // one. Replacing or clearing the handler under the loop lock means the old one never runs
    // again.
    void setOnBroken(std::function<void()> handler);

private:
    struct LoopDeleter {
        void operator()(pw_thread_loop* loop) const;
    };
    struct ContextDeleter {
        void operator()(pw_context* context) const;
    };
    struct CoreListener;

    PipeWireConnection() = default;
    void onCoreDone(std::uint32_t id, int seq);
    void onCoreError(std::uint32_t id, int res);

    std::unique_ptr<pw_thread_loop, LoopDeleter> loop_;
    std::unique_ptr<pw_context, ContextDeleter> context_;
    pw_core* core_ = nullptr;  // disconnected in the destructor, before the context goes
    std::unique_ptr<CoreListener> coreListener_;
    int lastDoneSeq_ = -1;            // loop lock
    std::function<void()> onBroken_;  // loop lock
    std::atomic<bool> broken_{false};
};

}  // namespace velmora::platform
