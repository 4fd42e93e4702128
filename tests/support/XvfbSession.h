#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora::test {

// A private X server (Xvfb) for one test process, on a display number the server picks itself,
// so tests in parallel never meet. Keys repeat quickly (after 100 ms, every 20 ms) so that a held
// key repeats within a short test, or not at all for a test that types text: on a loaded machine
// xdotool's press and release of one key can be that far apart, and the field gets the key twice.
// The destructor stops the server (killing it if it lingers).
class XvfbSession {
public:
    enum class KeyRepeat { Quick, Off };

    explicit XvfbSession(KeyRepeat repeat = KeyRepeat::Quick);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // ":N", or empty when Xvfb is missing or did not start.
    [[nodiscard]] const std::string& display() const { return display_; }

    // Runs xdotool with these arguments on this display and waits for it: its exit status, or
    // -1 when it could not run.
    [[nodiscard]] int xdotool(const std::vector<std::string>& args) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace velmora::test
