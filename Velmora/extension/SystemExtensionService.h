#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"

namespace velmora {

// The system-extension service: the one place that installs, replaces, removes and reports the
// camera daemon. The real service runs the daemon as a user unit of the systemd user manager
// (SystemdExtensionService); tests script every outcome with FakeSystemExtensionService.
//
// A request is submitted once; the service answers it on the delegate queue the caller passes,
// with exactly one final callback (didFinish or didFail), possibly preceded by needsUserApproval,
// an actionForReplacing question (activation of a build over a different one) or, for properties
// requests, foundProperties followed by didFinish(completed).

enum class SystemExtensionRequestKind { activation, deactivation, properties };

struct SystemExtensionRequest {
    std::uint64_t id = 0;  // unique per service instance, never 0
    SystemExtensionRequestKind kind = SystemExtensionRequestKind::properties;
    std::string identifier;  // the extension's bundle identifier
};

// One installed (staged) copy of the extension.
struct SystemExtensionProperties {
    std::string bundleIdentifier;
    std::string bundleVersion;       // "CFBundleVersion" of that copy (the build number)
    std::string bundleShortVersion;  // "CFBundleShortVersionString", empty when unknown
    std::string path;                // where the copy lives
    bool isEnabled = false;
    bool isAwaitingUserApproval = false;
    bool isUninstalling = false;

    bool operator==(const SystemExtensionProperties&) const = default;
};

enum class SystemExtensionResult { completed, willCompleteAfterReboot };

enum class SystemExtensionReplacementAction { cancel, replace };

// Error codes keep the numbers the rest of the program reasons about.
enum class SystemExtensionErrorCode : int {
    unknown = 1,
    missingEntitlement = 2,
    unsupportedParentBundleLocation = 3,
    extensionNotFound = 4,
    extensionMissingIdentifier = 5,
    duplicateExtensionIdentifier = 6,
    unknownExtensionCategory = 7,
    codeSignatureInvalid = 8,
    validationFailed = 9,
    forbiddenBySystemPolicy = 10,
    requestCanceled = 11,
    requestSuperseded = 12,
    authorizationRequired = 13,
};

struct SystemExtensionError {
    int code = 0;         // a SystemExtensionErrorCode number, or another service's code
    std::string domain;   // "OSSystemExtensionErrorDomain" for the codes above
    std::string message;  // human-readable description

    bool operator==(const SystemExtensionError&) const = default;
};

inline constexpr const char* kSystemExtensionErrorDomain = "OSSystemExtensionErrorDomain";

// Receives a request's callbacks, always on the queue given at submission.
class SystemExtensionRequestDelegate {
public:
    virtual ~SystemExtensionRequestDelegate() = default;

    // Activation over an installed copy of another build: answered synchronously on the queue.
    virtual SystemExtensionReplacementAction actionForReplacing(
        const SystemExtensionRequest& request, const SystemExtensionProperties& existing,
        const SystemExtensionProperties& replacement) = 0;
    virtual void needsUserApproval(const SystemExtensionRequest& request) = 0;
    virtual void foundProperties(const SystemExtensionRequest& request,
                                 const std::vector<SystemExtensionProperties>& properties) = 0;
    virtual void didFinish(const SystemExtensionRequest& request, SystemExtensionResult result) = 0;
    virtual void didFail(const SystemExtensionRequest& request,
                         const SystemExtensionError& error) = 0;
};

class SystemExtensionService {
public:
    virtual ~SystemExtensionService() = default;

    // Submits a request for the extension `identifier`. The delegate is held weakly: callbacks
    // for a delegate that is gone are dropped. `queue` must outlive the request's callbacks
    // (the caller owns it for the life of the service). Returns the request with its id.
    virtual SystemExtensionRequest submit(SystemExtensionRequestKind kind,
                                          const std::string& identifier,
                                          std::weak_ptr<SystemExtensionRequestDelegate> delegate,
                                          platform::SerialQueue& queue) = 0;
};

}  // namespace velmora
