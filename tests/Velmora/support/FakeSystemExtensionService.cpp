/*
 * Stands in for the system extension service. Each submitted request gets the next id and is kept
 * with its delegate and queue. If a script was set for its kind, the script plays at once. play()
 * posts a run of steps onto the request's own serial queue, and the steps call the delegate there.
 * So nothing reaches the delegate until that queue is drained. mutex_ guards the request table,
 * scripts, submission log and replacement answers; delegate calls happen outside it.
 */
#include "tests/Velmora/support/FakeSystemExtensionService.h"

#include <algorithm>

namespace velmora {

void FakeSystemExtensionService::setScript(SystemExtensionRequestKind kind,
                                           std::vector<Step> steps) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier script of that kind; it applies to requests submitted after this call.
    scripts_[kind] = std::move(steps);
}

SystemExtensionRequest FakeSystemExtensionService::submit(
    SystemExtensionRequestKind kind, const std::string& identifier,
    std::weak_ptr<SystemExtensionRequestDelegate> delegate, platform::SerialQueue& queue) {
    std::vector<Step> script;
    SystemExtensionRequest request;
    {
        std::lock_guard lock(mutex_);
        request = SystemExtensionRequest{nextId_++, kind, identifier};
        requests_[request.id] = Pending{request, std::move(delegate), &queue};
        submitted_.push_back(request);
        if (const auto it = scripts_.find(kind); it != scripts_.end()) {
            // Copied rather than moved, so the same script plays again for every later request of
            // that kind.
            script = it->second;
        }
    }
    // Called after the lock is released, because play takes mutex_ itself.
    if (!script.empty()) {
        play(request.id, std::move(script));
    }
    return request;
}

bool FakeSystemExtensionService::play(std::uint64_t id, std::vector<Step> steps) {
    Pending pending;
    {
        std::lock_guard lock(mutex_);
        const auto it = requests_.find(id);
        if (it == requests_.end()) {
            // An id that was never submitted plays nothing.
            return false;
        }
        pending = it->second;
    }
    // Copies of the pending entry and the steps go with the task, so later submits or plays cannot
    // change a run already queued.
    pending.queue->async([this, pending, steps = std::move(steps)] { run(pending, steps); });
    return true;
}

void FakeSystemExtensionService::run(const Pending& pending, const std::vector<Step>& steps) {
    const SystemExtensionRequest& request = pending.request;
    for (const Step& step : steps) {
        // Locked again before each step: once the delegate's owner lets it go, the remaining steps
        // are dropped.
        const auto delegate = pending.delegate.lock();
        if (!delegate) {
            return;
        }
        if (const auto* ask = std::get_if<Replacement>(&step)) {
            const auto answer =
                delegate->actionForReplacing(request, ask->existing, ask->replacement);
            {
                std::lock_guard lock(mutex_);
                answers_.push_back(answer);
            }
            // The answer is logged first. A cancel ends the run with a requestCanceled failure;
            // any other answer moves on to the next step.
            if (answer == SystemExtensionReplacementAction::cancel) {
                delegate->didFail(request, error(SystemExtensionErrorCode::requestCanceled,
                                                 "The request was canceled."));
                return;
            }
        } else if (std::holds_alternative<Approval>(step)) {
            delegate->needsUserApproval(request);
        } else if (const auto* found = std::get_if<Properties>(&step)) {
            delegate->foundProperties(request, found->found);
        } else if (const auto* finish = std::get_if<Finish>(&step)) {
            delegate->didFinish(request, finish->result);
        } else if (const auto* fail = std::get_if<Fail>(&step)) {
            delegate->didFail(request, fail->error);
        }
    }
}

std::vector<SystemExtensionRequest> FakeSystemExtensionService::submitted() const {
    std::lock_guard lock(mutex_);
    return submitted_;
}

std::size_t FakeSystemExtensionService::count(SystemExtensionRequestKind kind) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(submitted_.begin(), submitted_.end(),
                                     [kind](const auto& r) { return r.kind == kind; }));
}

std::optional<SystemExtensionRequest> FakeSystemExtensionService::last(
    SystemExtensionRequestKind kind) const {
    std::lock_guard lock(mutex_);
    // Searched from the newest submission back, so two requests of one kind yield the later one.
    const auto it = std::find_if(submitted_.rbegin(), submitted_.rend(),
                                 [kind](const auto& r) { return r.kind == kind; });
    if (it == submitted_.rend()) {
        return std::nullopt;
    }
    return *it;
}

std::vector<SystemExtensionReplacementAction> FakeSystemExtensionService::replacementAnswers()
    const {
    std::lock_guard lock(mutex_);
    return answers_;
}

SystemExtensionError FakeSystemExtensionService::error(SystemExtensionErrorCode code,
                                                       std::string message) {
    // The code enum is stored as its int value within kSystemExtensionErrorDomain.
    return SystemExtensionError{int(code), kSystemExtensionErrorDomain, std::move(message)};
}

}  // namespace velmora
