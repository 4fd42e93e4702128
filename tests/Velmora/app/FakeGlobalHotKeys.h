/*
 * A GlobalHotKeys for tests that stands in for the display's key grabs. registerHotKey logs every
 * attempt and refuses combinations listed in taken. Otherwise it stores the combination in active
 * under a new ref. press() queues the id of the matching active registration and writes a byte to
 * a nonblocking pipe, whose read end is eventFd(). takePresses() drains the pipe and hands back
 * the queued ids. A combination is one keycode and modifier pair, with no lock variants.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/GlobalHotKeys.h"

namespace velmora::test {

// A display that grants or refuses combinations as told and presses them on request. Presses
// wake the owner through a pipe, as the real connection's descriptor does.
class FakeGlobalHotKeys final : public platform::GlobalHotKeys {
public:
    struct Combo {
        std::uint32_t keycode;
        std::uint16_t modifiers;
        std::uint32_t id;
        friend bool operator==(const Combo&, const Combo&) = default;
    };

    FakeGlobalHotKeys() {
        // When the pipe cannot be made, both ends stay -1, and eventFd() then returns -1.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
        }
    }
    ~FakeGlobalHotKeys() override {
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    Registration registerHotKey(std::uint32_t keycode, std::uint16_t modifiers,
                                std::uint32_t id) override {
        attempts.push_back({keycode, modifiers, id});
        // A refusal depends only on keycode and modifiers, whatever the id. The ref 0 goes with
        // Taken.
        if (taken.contains({keycode, modifiers})) {
            return {Status::Taken, 0};
        }
        active[nextRef_] = {keycode, modifiers, id};
        // Refs start at 1 and only grow, so a freed ref is never handed out again.
        return {Status::Registered, nextRef_++};
    }

    void unregisterHotKey(Ref ref) override { active.erase(ref); }

    [[nodiscard]] int eventFd() const override { return wake_[0]; }

    std::vector<std::uint32_t> takePresses() override {
        char drain[64];
        // The read end is nonblocking, so the loop ends once the pipe is empty instead of waiting.
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        return std::exchange(pending_, {});
    }

    // The user presses a combination: the first active registration of it reports its id.
    void press(std::uint32_t keycode, std::uint16_t modifiers) {
        // active is ordered by ref, so when a combination is registered twice the earliest
        // registration reports the press.
        for (const auto& [ref, combo] : active) {
            if (combo.keycode == keycode && combo.modifiers == modifiers) {
                pending_.push_back(combo.id);
                if (::write(wake_[1], "p", 1) != 1) {
                    pending_.clear();
                }
                return;
            }
        }
    }

    [[nodiscard]] std::vector<Combo> activeCombos() const {
        std::vector<Combo> combos;
        for (const auto& [ref, combo] : active) {
            combos.push_back(combo);
        }
        return combos;
    }

    std::vector<Combo> attempts;
    std::map<Ref, Combo> active;
    std::set<std::pair<std::uint32_t, std::uint16_t>> taken;

private:
    int wake_[2] = {-1, -1};
    std::vector<std::uint32_t> pending_;
    Ref nextRef_ = 1;
};

}  // namespace velmora::test
