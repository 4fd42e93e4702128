#pragma once

#include <filesystem>

namespace velmora::test {

// Counts the open() calls made on one path by any code of this test program while an instance
// lives: each whole read of a file opens it once. The calls still reach the system. The
// definitions live in the folder of the test program that uses it (tests/Velmora/qml/settings).
// One instance at a time; any thread.
class FileOpenCounter {
public:
    explicit FileOpenCounter(const std::filesystem::path& path);
    ~FileOpenCounter();
    FileOpenCounter(const FileOpenCounter&) = delete;
    FileOpenCounter& operator=(const FileOpenCounter&) = delete;

    [[nodiscard]] int count() const;
};

}  // namespace velmora::test
