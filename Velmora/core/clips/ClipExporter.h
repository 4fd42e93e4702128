#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class MainQueue;

// Copies a clip's movie to a file the user chose. The copy is written to a fresh temporary file
// beside the destination and renamed over it once complete, so the destination holds either what
// it held before or the whole movie, never a part of it; a failed export removes its temporary
// file and leaves an existing destination as it was. A destination that is the movie itself, or
// one of the clip's other files, is refused before anything is written.
//
// No state; any thread. Nothing is logged: callers log with what they know.
class ClipExporter {
public:
    ClipExporter() = delete;

    // An export that did not happen; what() is one short sentence for the user.
    class ExportError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // "Velmora-" followed by the first 8 characters of the clip id (all of it when shorter) and
    // ".mov".
    [[nodiscard]] static std::string proposedFileName(std::string_view clipId);

    // Copies movie to destination as described above. keep: files that must never be replaced
    // (the clip's own movies); movie is always among them. Throws ExportError. Blocks for the
    // copy: run it off the main thread (exportMovieAsync does).
    static void exportMovie(const std::filesystem::path& movie,
                            const std::filesystem::path& destination,
                            const std::vector<std::filesystem::path>& keep = {});

    // exportMovie on a thread of its own; done gets none on success, else the error's text, on
    // the main queue. Keep the returned future until done has run: dropping it earlier waits for
    // the copy to finish.
    static std::future<void> exportMovieAsync(
        std::filesystem::path movie, std::filesystem::path destination,
        std::vector<std::filesystem::path> keep, MainQueue& mainQueue,
        std::function<void(std::optional<std::string> error)> done);
};

}  // namespace velmora
