#include "platform/pipewire/PipeWireConnection.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

namespace velmora::platform {

namespace {

// pw_init sets up PipeWire's process-wide state; once per process is enough and it is never
// undone, as other connections may still be alive when one goes.
void initPipeWireOnce() {
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
}

// Where the daemon's socket is, found as PipeWire finds it (the remote's name, in its runtime
// folder), or none where that cannot be told from here.
std::optional<std::string> daemonSocketPath() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    if (name.front() == '/') {
        return name;
    }
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        const char* folder = std::getenv(variable);
        if (folder != nullptr && *folder != '\0') {
            return std::string(folder) + "/" + name;
        }
    }
    return std::nullopt;
}

}  // namespace

struct PipeWireConnection::CoreListener {
    spa_hook hook{};
    pw_core_events events{};
};

PipeWireConnection::Lock::Lock(const PipeWireConnection& connection)
    : loop_(connection.threadLoop()) {
    pw_thread_loop_lock(loop_);
}

PipeWireConnection::Lock::~Lock() {
    pw_thread_loop_unlock(loop_);
}

void PipeWireConnection::LoopDeleter::operator()(pw_thread_loop* loop) const {
    pw_thread_loop_destroy(loop);
}

void PipeWireConnection::ContextDeleter::operator()(pw_context* context) const {
    pw_context_destroy(context);
}

std::unique_ptr<PipeWireConnection> PipeWireConnection::open(const std::string& applicationName,
                                                             std::string* error) {
    initPipeWireOnce();
    auto fail = [error](const std::string& what) -> std::unique_ptr<PipeWireConnection> {
        if (error != nullptr) {
            *error = what;
        }
        return nullptr;
    };

    // Making a context and connecting reads the user's name through getpwuid(), whose result
    // lives in one static buffer: connections opened on two threads at once (a node published
    // while the camera system reconnects) must take turns.
    static std::mutex openingMutex;
    std::lock_guard opening(openingMutex);
    // No daemon, no context: a context torn down just after it was made can leave libpipewire
    // joining its data thread for ever (its stop can be missed while the thread starts).
    if (const auto socket = daemonSocketPath(); socket && ::access(socket->c_str(), F_OK) != 0) {
        return fail("cannot connect to PipeWire: no daemon listens at " + *socket);
    }
    std::unique_ptr<PipeWireConnection> connection(new PipeWireConnection());
    connection->loop_.reset(pw_thread_loop_new("velmora-pw", nullptr));
    if (!connection->loop_) {
        return fail("cannot create the PipeWire loop");
    }
    connection->context_.reset(
        pw_context_new(pw_thread_loop_get_loop(connection->loop_.get()),
                       pw_properties_new(PW_KEY_APP_NAME, applicationName.c_str(), nullptr), 0));
    if (!connection->context_) {
        return fail(std::string("cannot create the PipeWire context: ") + std::strerror(errno));
    }
    if (pw_thread_loop_start(connection->loop_.get()) < 0) {
        return fail("cannot start the PipeWire loop");
    }

    Lock lock(*connection);
    connection->core_ = pw_context_connect(connection->context_.get(), nullptr, 0);
    if (connection->core_ == nullptr) {
        return fail(std::string("cannot connect to PipeWire: ") + std::strerror(errno));
    }
    connection->coreListener_ = std::make_unique<CoreListener>();
    auto& events = connection->coreListener_->events;
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = [](void* data, std::uint32_t id, int seq) {
        static_cast<PipeWireConnection*>(data)->onCoreDone(id, seq);
    };
    events.error = [](void* data, std::uint32_t id, int /*seq*/, int res, const char* /*msg*/) {
        static_cast<PipeWireConnection*>(data)->onCoreError(id, res);
    };
    pw_core_add_listener(connection->core_, &connection->coreListener_->hook, &events,
                         connection.get());
    return connection;
}

PipeWireConnection::~PipeWireConnection() {
    // The loop thread goes first: after this no listener runs, so the rest can be torn down
    // without the lock.
    if (loop_) {
        pw_thread_loop_stop(loop_.get());
    }
    if (coreListener_) {
        spa_hook_remove(&coreListener_->hook);
    }
    if (core_ != nullptr) {
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    context_.reset();
    loop_.reset();
}

bool PipeWireConnection::roundTrip(std::chrono::milliseconds timeout) {
    Lock lock(*this);
    if (isBroken()) {
        return false;
    }
    const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
    if (seq < 0) {
        return false;
    }
    timespec deadline{};
    pw_thread_loop_get_time(loop_.get(), &deadline,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
    // Done events arrive in the order the syncs were sent, so a later sequence number being done
    // means ours is done too.
    while (lastDoneSeq_ - seq < 0 && !isBroken()) {
        if (pw_thread_loop_timed_wait_full(loop_.get(), &deadline) == -ETIMEDOUT) {
            return lastDoneSeq_ - seq >= 0;
        }
    }
    return !isBroken();
}

void PipeWireConnection::onCoreDone(std::uint32_t id, int seq) {
    if (id == PW_ID_CORE) {
        lastDoneSeq_ = seq;
        pw_thread_loop_signal(loop_.get(), false);
    }
}

void PipeWireConnection::onCoreError(std::uint32_t id, int res) {
    // Errors about single objects reach those objects' own listeners; only a broken connection
    // concerns everyone.
    if (id == PW_ID_CORE && res == -EPIPE) {
        const bool first = !broken_.exchange(true, std::memory_order_acq_rel);
        pw_thread_loop_signal(loop_.get(), false);
        if (first && onBroken_) {
            onBroken_();
        }
    }
}

void PipeWireConnection::setOnBroken(std::function<void()> handler) {
    Lock lock(*this);
    onBroken_ = std::move(handler);
}

}  // namespace velmora::platform
