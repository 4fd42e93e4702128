#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Velmora/extension/SystemExtensionService.h"

namespace velmora {

// A system-extension service whose answers are scripted, for tests and demos: it records every
// request and plays the callbacks it is told to on the request's delegate queue. Every outcome the
// real system can give is available: approval, a replacement question, found properties,
// completion (also after a restart) and failure with any code and domain.
//
// Callbacks for one play() arrive in the order given, in one item on the request's queue. A
// delegate that is gone when its callback is due is skipped, as the service interface promises.
//
// Any thread.
class FakeSystemExtensionService final : public SystemExtensionService {
public:
    struct Approval {};
    // Asks the delegate whether to replace `existing` by `replacement`; a cancel answer fails the
    // request with code 11 (request canceled) and ends the script, as the system does.
    struct Replacement {
        SystemExtensionProperties existing;
        SystemExtensionProperties replacement;
    };
    struct Properties {
        std::vector<SystemExtensionProperties> found;
    };
    struct Finish {
        SystemExtensionResult result = SystemExtensionResult::completed;
    };
    struct Fail {
        SystemExtensionError error;
    };
    using Step = std::variant<Approval, Replacement, Properties, Finish, Fail>;

    // The steps played for every later submission of `kind`; empty (the start) leaves requests
    // pending until play() completes them.
    void setScript(SystemExtensionRequestKind kind, std::vector<Step> steps);

    SystemExtensionRequest submit(SystemExtensionRequestKind kind, const std::string& identifier,
                                  std::weak_ptr<SystemExtensionRequestDelegate> delegate,
                                  platform::SerialQueue& queue) override;

    // Plays `steps` for the submitted request `id`; an unknown id plays nothing and returns false.
    bool play(std::uint64_t id, std::vector<Step> steps);

    [[nodiscard]] std::vector<SystemExtensionRequest> submitted() const;
    [[nodiscard]] std::size_t count(SystemExtensionRequestKind kind) const;
    [[nodiscard]] std::optional<SystemExtensionRequest> last(SystemExtensionRequestKind kind) const;
    // The delegates' answers to replacement questions, in the order given.
    [[nodiscard]] std::vector<SystemExtensionReplacementAction> replacementAnswers() const;

    // An error of the system-extension domain.
    static SystemExtensionError error(SystemExtensionErrorCode code, std::string message);

private:
    struct Pending {
        SystemExtensionRequest request;
        std::weak_ptr<SystemExtensionRequestDelegate> delegate;
        platform::SerialQueue* queue;
    };

    // Runs on the request's queue.
    void run(const Pending& pending, const std::vector<Step>& steps);

    mutable std::mutex mutex_;  // guards the fields below
    std::uint64_t nextId_ = 1;
    std::map<SystemExtensionRequestKind, std::vector<Step>> scripts_;
    std::map<std::uint64_t, Pending> requests_;
    std::vector<SystemExtensionRequest> submitted_;
    std::vector<SystemExtensionReplacementAction> answers_;
};

}  // namespace velmora
