#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "VelmoraShared/ClipMetadata.h"

namespace velmora {

class MainQueue;

// Turns a movie file the user picked into a clip of the clip store: the file is copied unchanged
// into the clips folder as <new id>.mov, probed for its duration and displayed size, and
// described by a new record saved through ClipLibrary. Imported clips have no loop variant.
//
// The copy is written as <new id>.tmp.mov, held by a flock, and takes its clip's name only once
// it is whole and probed, so an import cut short, even by a killed program, never leaves a movie
// under a clip's name: the next start's sweep (AppGroup::tidyContainer) removes the partial copy.
// A failed import leaves nothing behind: the copied movie is removed on every failure, so neither
// the store nor the folder changes. Each import has its own fresh id, so concurrent imports never
// share files. No state; any thread. Nothing is logged.
class ClipImporter {
public:
    ClipImporter() = delete;

    // The import's own failures. Callers show what() as the error's description.
    class ImportError : public std::runtime_error {
    public:
        enum class Code {
            NoVideoTrack,  // the copied movie has no video track
            CopyFailed,    // the copy into the clips folder failed
        };
        explicit ImportError(Code code);
        [[nodiscard]] Code code() const { return code_; }

    private:
        Code code_;
    };

    // The movie could not be read as a QuickTime/MP4 movie with a known duration; what() is the
    // reader's description.
    class LoadError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Probe {
        double durationSeconds = 0.0;
        std::int64_t width = 0;  // displayed size: the coded size turned by the track's rotation
        std::int64_t height = 0;
    };

    // Copies, probes and saves. Throws ImportError, LoadError, or the store's StorageError. Blocks
    // for the copy and the probe: run it off the main thread (importClipAsync does).
    static ClipMetadata importClip(const std::filesystem::path& source);

    // The duration and displayed size of a movie. Throws ImportError (no video track) or
    // LoadError (not a readable movie, cut short, or without a finite, positive duration).
    static Probe probe(const std::filesystem::path& movie);

    // The file name extensions of the movies importClip reads (QuickTime and MPEG-4), lower
    // case, without the dot.
    [[nodiscard]] static const std::vector<std::string>& movieFileExtensions();

    // work (importClip unless told otherwise) on a thread of its own; done gets the saved record
    // or the thrown error on the main queue. Keep the returned future until done has run:
    // dropping it earlier waits for the import to finish.
    using Outcome = std::variant<ClipMetadata, std::exception_ptr>;
    using Work = std::function<ClipMetadata(const std::filesystem::path& source)>;
    static std::future<void> importClipAsync(std::filesystem::path source, MainQueue& mainQueue,
                                             std::function<void(Outcome)> done,
                                             Work work = &ClipImporter::importClip);
};

}  // namespace velmora
