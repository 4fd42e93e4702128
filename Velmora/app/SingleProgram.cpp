/*
 * Carries out the one-program check over platform::ProgramInstance. start() claims the instance;
 * when another program holds it, start() sends kOpenPanel and tries again. serve() makes the
 * socket listen and hands it to Server, a QObject on the main event loop. Server accepts
 * connections as its listening notifier fires and keeps each peer in pending_, with its own read
 * notifier and a timed expiry on the MainQueue. drop() is the only way a peer leaves that list.
 */
#include "Velmora/app/SingleProgram.h"

#include <QSocketNotifier>

#include <list>
#include <string>

#include "Velmora/runtime/MainQueue.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

namespace velmora {

namespace {

using Claim = platform::ProgramInstance::Claim;
using Reading = platform::ProgramInstance::Reading;

const platform::Log& log() {
    static const platform::Log log("com.qelvarn.velmora", "SingleProgram");
    return log;
}

// Serves later starts on the main thread's event loop: one notifier for the listening socket and
// one for each peer whose request is still coming.
class Server final : public QObject {
public:
    // listening_ is a child of the server, so it is deleted with the server.
    Server(platform::ProgramInstance& instance, MainQueue& queue, std::function<void()> openPanel)
        : instance_(instance),
          queue_(queue),
          openPanel_(std::move(openPanel)),
          listening_(new QSocketNotifier(instance.listeningFd(), QSocketNotifier::Read, this)) {
        connect(listening_, &QSocketNotifier::activated, this, &Server::acceptOne);
    }

    // The queued resume and every peer's expiry capture this, so they are cancelled before the
    // server goes. Peer notifiers are deleted here at once rather than through deleteLater.
    ~Server() override {
        if (resume_) {
            resume_->cancel();
        }
        for (const auto& peer : pending_) {
            peer->expiry->cancel();
            delete peer->notifier;
        }
    }

private:
    struct Peer {
        platform::UniqueFd fd;
        std::string received;
        std::shared_ptr<platform::WorkItem> expiry;
        // A child of the server; disabled before the descriptor is closed.
        QSocketNotifier* notifier = nullptr;
    };

    void acceptOne() {
        platform::ProgramInstance::Accepted accepted = instance_.accept();
        // A descriptor shortage pauses the listener and ends this activation.
        if (accepted.outOfDescriptors) {
            pause();
            return;
        }
        // Nothing was accepted, and the listener stays enabled.
        if (!accepted.peer) {
            return;
        }
        // A successful accept rearms the log, so the next shortage is reported again.
        outOfDescriptorsLogged_ = false;
        // With kMaxPending (8) silent peers already listed, the oldest is dropped first: the ninth
        // connection pushes out the first, so the list never holds more than eight.
        if (pending_.size() >= SingleProgram::kMaxPending) {
            drop(pending_.front().get());
        }
        auto peer = std::make_unique<Peer>();
        // The Peer lives on the heap behind a unique_ptr in a std::list, so raw stays valid while
        // it is listed. drop cancels the expiry and disables the notifier before erasing it, so
        // neither lambda runs for an unlisted peer.
        Peer* const raw = peer.get();
        peer->fd = std::move(accepted.peer);
        peer->notifier = new QSocketNotifier(peer->fd.get(), QSocketNotifier::Read, this);
        connect(peer->notifier, &QSocketNotifier::activated, this, [this, raw] { read(raw); });
        peer->expiry = std::make_shared<platform::WorkItem>([this, raw] { drop(raw); });
        // The expiry fires kRequestTimeout (1000 ms) after the accept, whether or not any bytes
        // have come, and drops the peer if it is still pending.
        queue_.asyncAfter(SingleProgram::kRequestTimeout, peer->expiry);
        pending_.push_back(std::move(peer));
    }

    // No descriptor is left for a peer: the waiting connection has been closed; nothing more is
    // accepted for a moment, so that a full table does not keep the loop busy.
    void pause() {
        if (!outOfDescriptorsLogged_) {
            outOfDescriptorsLogged_ = true;
            log().error("Out of file descriptors: a later start of Velmora is turned away");
        }
        // The listener stays off for kPause (1000 ms); resume_ switches it back on.
        listening_->setEnabled(false);
        resume_ = std::make_shared<platform::WorkItem>([this] { listening_->setEnabled(true); });
        queue_.asyncAfter(SingleProgram::kPause, resume_);
    }

    void read(Peer* peer) {
        // readRequest works on the peer's own buffer peer->received. On Incomplete the peer stays
        // listed until more data arrives or its expiry fires.
        switch (platform::ProgramInstance::readRequest(peer->fd.get(), peer->received)) {
            case Reading::Incomplete:
                return;
            case Reading::Complete: {
                // The text is compared before drop destroys the Peer and its buffer. Any complete
                // text other than kOpenPanel closes the peer without opening the panel, and
                // openPanel_ runs only once the peer is gone from the list.
                const bool openPanel = peer->received == SingleProgram::kOpenPanel;
                drop(peer);
                if (openPanel) {
                    openPanel_();
                }
                return;
            }
            case Reading::Failed:
                drop(peer);
                return;
        }
    }

    // A peer that is no longer listed is ignored, so its expiry and its read may both end up here.
    void drop(Peer* peer) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->get() != peer) {
                continue;
            }
            peer->expiry->cancel();
            // Possibly in its own signal: disabled now, deleted once the signal has returned.
            peer->notifier->setEnabled(false);
            peer->notifier->deleteLater();
            // Erasing destroys the Peer, so peer must not be used after this.
            pending_.erase(it);
            return;
        }
    }

    platform::ProgramInstance& instance_;
    MainQueue& queue_;
    const std::function<void()> openPanel_;
    QSocketNotifier* const listening_;
    std::list<std::unique_ptr<Peer>> pending_;
    std::shared_ptr<platform::WorkItem> resume_;
    bool outOfDescriptorsLogged_ = false;
};

}  // namespace

SingleProgram::SingleProgram(platform::ProgramInstance instance) : instance_(std::move(instance)) {}

SingleProgram::~SingleProgram() = default;

SingleProgram::Start SingleProgram::start(const std::function<void()>& pause) {
    // At most kTries (50) claims, with pause() between them but not before the first. That means
    // 49 pauses of kRetryDelay (100 ms), plus up to 50 asks of up to 1000 ms each, before
    // NoAnswer.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            pause();
        }
        std::string error;
        switch (instance_.claim(&error)) {
            case Claim::First:
                // Only a real claim sets claimed_, which serve() requires. An Unavailable lock
                // runs the program without answering later starts.
                claimed_ = true;
                return Start::Run;
            case Claim::Unavailable:
                log().error("Runs without the check for a running Velmora: " + error);
                return Start::Run;
            case Claim::Running:
                // A holder that does not answer is tried again; a later claim may find it gone and
                // return First.
                if (instance_.ask(kOpenPanel, kRequestTimeout)) {
                    log().notice("Velmora is running already: its panel opens there");
                    return Start::HandedOver;
                }
                break;
        }
    }
    log().error("Velmora is running already but does not answer");
    return Start::NoAnswer;
}

std::unique_ptr<QObject> SingleProgram::serve(MainQueue& queue, std::function<void()> openPanel) {
    // Null when this start never claimed the lock, or when the socket already listens, so at most
    // one server is made.
    if (!claimed_ || instance_.listeningFd() >= 0) {
        return nullptr;
    }
    std::string error;
    if (!instance_.listen(&error)) {
        log().error("A second start cannot reach this Velmora: " + error);
        return nullptr;
    }
    return std::make_unique<Server>(instance_, queue, std::move(openPanel));
}

}  // namespace velmora
