#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform {

class SerialQueue;

// Payload-free notifications between processes of one user, through one folder: posting a name
// atomically replaces the file <folder>/<name>; an observation watches the folder with inotify and
// runs its handler on the queue it was given, once per delivered post. Posts that arrive together
// may merge into one call. A name must be one safe file-name component.
//
// Any thread. One inotify instance and one watcher thread serve every observation of the process.
// A folder that cannot be watched is logged and tried again every second; a folder that is
// removed or moved away is made again and watched anew, and its observers then hear once, since
// a post may have been missed in between.
class NotifyCenter {
public:
    // One registration. Destroying it unregisters: after the destructor returns the handler is
    // never called again, even for a post already on its way to the queue. It may be destroyed on
    // any thread, the observing queue included (inside its own handler, say). Destroyed on another
    // thread while its handler runs, the destructor waits for that call to return.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    explicit NotifyCenter(std::filesystem::path folder);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // Creates the folder when needed. Failures are ignored: a notification nobody can see is
    // lost, and readers re-read the current files on their next evaluation anyway.
    void post(std::string_view name) const;

    // Starts observing, making the folder when needed. Returns null only when name is not one safe
    // file-name component; a folder that cannot be watched now is retried (see above). The queue
    // must outlive the observation.
    [[nodiscard]] std::unique_ptr<Observation> observe(std::string_view name, SerialQueue& queue,
                                                       std::function<void()> handler) const;

private:
    std::filesystem::path folder_;
};

}  // namespace velmora::platform
