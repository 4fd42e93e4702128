#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace velmora::test {

// A socket that stands in for the session's PipeWire socket (a client finds it through
// PIPEWIRE_REMOTE=path()) and passes every connection through to the real daemon, file descriptors
// and all, until the test cuts them. It then behaves like a daemon on its way out, so that a test
// can put a client in the window where PipeWire restarts: the connections made so far break at
// once, and the ones made from then on are taken but never answered, until release() lets them go
// too (they break as well) and passes new ones through again.
//
// Any thread; the relaying runs on a thread of its own, stopped and joined by the destructor.
class PipeWireRelay {
public:
    // Listens at path (which must not exist) for the daemon listening at daemonSocket.
    PipeWireRelay(std::filesystem::path path, std::filesystem::path daemonSocket);
    ~PipeWireRelay();

    PipeWireRelay(const PipeWireRelay&) = delete;
    PipeWireRelay& operator=(const PipeWireRelay&) = delete;

    [[nodiscard]] bool listening() const { return listener_.get() >= 0; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Breaks every connection passed through, as a daemon that stops does; later ones are held.
    // Both return once done.
    void cutAndHold();
    // Breaks the held connections and passes new ones through again.
    void release();
    // Connections taken and held since the last cutAndHold().
    [[nodiscard]] int held() const { return held_.load(); }

private:
    struct Pair {
        platform::UniqueFd client;
        platform::UniqueFd daemon;
    };
    enum class Command { None, CutAndHold, Release, Stop };

    void run();
    void command(Command what);
    void accept(bool holding);
    // Moves what one read brings, bytes and descriptors, from one end to the other; false when
    // either end is gone.
    static bool forward(int from, int to);

    const std::filesystem::path path_;
    const std::filesystem::path daemonSocket_;
    platform::UniqueFd listener_;
    platform::UniqueFd wake_;       // an eventfd: a command waits
    std::mutex mutex_;              // guards command_
    std::condition_variable done_;  // a command was carried out
    Command command_ = Command::None;
    std::atomic<int> held_{0};
    // Relay thread only.
    std::vector<Pair> pairs_;
    std::vector<platform::UniqueFd> heldConnections_;
    std::thread thread_;  // last: it uses everything above
};

}  // namespace velmora::test
