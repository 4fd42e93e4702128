#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// Records the calls that make a write durable, made by any code of this test program while an
// instance lives: "fsync file", "fsync folder <name>" and "rename <new name>". The calls still
// reach the system. Link tests/support/SyscallRecorder.cpp into the test program. One instance
// at a time; the calls are recorded from any thread.
class SyscallRecorder {
public:
    SyscallRecorder();
    ~SyscallRecorder();
    SyscallRecorder(const SyscallRecorder&) = delete;
    SyscallRecorder& operator=(const SyscallRecorder&) = delete;

    [[nodiscard]] std::vector<std::string> events() const;
};

}  // namespace velmora::test
