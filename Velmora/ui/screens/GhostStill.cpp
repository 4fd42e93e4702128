/*
 * Loads one still picture of a movie off the GUI thread and hands it to every attached frame sink.
 * setMovie stores the URL and calls load, which starts a new ticket, clears the current frame and
 * gives the decode to the runner. The result is posted back to the GUI thread and kept only if
 * this object still exists and no later load has started. setFrame and attachSink both take
 * sinksMutex_, so a sink attached at any point either receives the frame when it is set or is
 * handed it on attaching.
 */
#include "Velmora/ui/screens/GhostStill.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <string>

#include "Velmora/core/pictures/FrameSink.h"
#include "platform/media/StillImageGenerator.h"

namespace velmora {

namespace {

// The default runner, which queues the work on Qt's global thread pool.
void runInPool(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

}  // namespace

GhostStill::GhostStill(QObject* parent) : GhostStill(&GhostStill::decode, &runInPool, parent) {}

GhostStill::GhostStill(Decoder decoder, Runner runner, QObject* parent)
    : FrameFeed(parent), decoder_(std::move(decoder)), runner_(std::move(runner)) {}

GhostStill::~GhostStill() = default;

GhostStill::Frame GhostStill::decode(const QString& path) {
    // The generator writes its message here, and it is dropped: a failed decode shows only as a
    // null frame.
    std::string ignored;
    return platform::StillImageGenerator::imageAt(
        path.toStdString(), {kFrameTimeSeconds, kMaxWidth, kMaxHeight, true}, &ignored);
}

void GhostStill::setMovie(const QUrl& movie) {
    if (movie == movie_) {
        return;
    }
    movie_ = movie;
    emit movieChanged();
    load();
}

void GhostStill::load() {
    // The ticket is bumped before anything else, so any decode already running is stale when it
    // returns. For example, if load 3 is still decoding and the movie changes, ticket_ becomes 4
    // and load 3's frame is dropped at the check below.
    const std::uint64_t ticket = ++ticket_;
    // The frame is cleared first, so a non-local or unreadable movie leaves the ghost empty, and
    // loadedChanged fires if a picture was showing.
    setFrame(nullptr);
    if (!movie_.isLocalFile()) {
        return;
    }
    // The result comes back through the application object, which lives on this thread and
    // outlives the screen; the guard is read there only, so a ghost that is gone is never touched.
    QPointer<GhostStill> guard(this);
    // The decoder and path are captured by value, and this object only through the guard, so the
    // worker never reads members of an object that may already be destroyed.
    runner_([guard, ticket, decoder = decoder_, path = movie_.toLocalFile()] {
        Frame frame = decoder(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, ticket, frame = std::move(frame)]() mutable {
                // A null frame from a failed decode is ignored, because load already cleared the
                // old one.
                if (guard && guard->ticket_ == ticket && frame) {
                    guard->setFrame(std::move(frame));
                }
            },
            Qt::QueuedConnection);
    });
}

void GhostStill::setFrame(Frame frame) {
    const bool had = loaded();
    {
        // frame_ is written under the lock because attachSink may read it from another thread.
        std::lock_guard lock(sinksMutex_);
        frame_ = std::move(frame);
        if (frame_) {
            sinks_.present(frame_);
        }
    }
    // The signal is emitted after the lock is released, so a slot that calls attachSink on this
    // thread does not block on the non-recursive mutex.
    if (had != loaded()) {
        emit loadedChanged();
    }
}

void GhostStill::attachSink(std::shared_ptr<FrameSink> sink) {
    if (!sink) {
        return;
    }
    std::lock_guard lock(sinksMutex_);
    // A sink gets the current frame only when add accepts it, and only if a frame has already
    // arrived. Otherwise it waits for the next setFrame.
    if (sinks_.add(sink) && frame_) {
        sink->present(frame_);
    }
}

void GhostStill::detachSink(const std::shared_ptr<FrameSink>& sink) {
    std::lock_guard lock(sinksMutex_);
    sinks_.remove(sink);
}

}  // namespace velmora
