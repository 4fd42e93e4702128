#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace velmora::platform {

// One running instance of a program per user, and a word from a later start to the running one.
// The running instance holds an advisory lock (flock on an O_CLOEXEC descriptor) on
// "<name>.lock" for the life of its process and listens on the Unix socket "<name>.sock", both
// in a folder that only the user may enter (it must be a real folder, owned by the user, closed
// to everyone else). A later start finds the lock held, connects and sends one request line; the
// running instance answers "ok". The running instance never waits for a peer: it accepts and
// reads as its peers become ready. Peers of another user are refused by their credentials
// (SO_PEERCRED) as well. The kernel drops the lock however the process ends, and the socket a
// crashed instance left behind is replaced by the next one.
//
// One owner; one thread at a time.
class ProgramInstance {
public:
    enum class Claim {
        First,        // this process holds the lock: it is the running instance
        Running,      // another process holds it
        Unavailable,  // no private folder, or the lock cannot be taken; *error says why
    };

    // "velmora" in $XDG_RUNTIME_DIR, else in $XDG_STATE_HOME; empty when neither names a folder.
    [[nodiscard]] static std::filesystem::path defaultFolder();

    ProgramInstance(std::filesystem::path folder, std::string name);

    // Takes the lock without waiting (again after Running, to see whether the other has gone),
    // making the folder (0700) and the file (0600) when missing.
    [[nodiscard]] Claim claim(std::string* error = nullptr);
    // The running instance's socket, listening; the stale file of an earlier instance is
    // replaced. Only after claim() gave First.
    bool listen(std::string* error = nullptr);
    // The listening socket's descriptor (non-blocking; readable when a peer waits), -1 before
    // listen().
    [[nodiscard]] int listeningFd() const { return listener_.get(); }

    struct Accepted {
        // A peer of this user, non-blocking; empty when none waits or the peer is another user.
        UniqueFd peer;
        // The descriptors ran out (EMFILE, ENFILE): the waiting connection was closed unanswered
        // through a descriptor kept in reserve for this, so that the listening socket does not
        // stay readable for it. The caller should wait a moment before it accepts again.
        bool outOfDescriptors = false;
    };
    // Accepts one waiting peer without waiting for anything.
    [[nodiscard]] Accepted accept();

    enum class Reading {
        Incomplete,  // the line has not come whole yet
        Complete,    // received holds the line, without its line feed; the peer has its "ok"
        Failed,      // the peer closed first, sent more than a line may hold, or failed
    };
    // Reads without waiting what peer (from accept()) sent, after what received holds already.
    [[nodiscard]] static Reading readRequest(int peer, std::string& received);

    // Sends request (one line, without a line feed) to the running instance and waits at most
    // timeout for its answer: true when it answered.
    [[nodiscard]] bool ask(const std::string& request, std::chrono::milliseconds timeout) const;

    [[nodiscard]] std::filesystem::path lockPath() const { return folder_ / (name_ + ".lock"); }
    [[nodiscard]] std::filesystem::path socketPath() const { return folder_ / (name_ + ".sock"); }

private:
    std::filesystem::path folder_;
    std::string name_;
    UniqueFd lock_;
    UniqueFd listener_;
    UniqueFd reserve_;  // an open /dev/null, given up to take a connection at the descriptor limit
};

}  // namespace velmora::platform
