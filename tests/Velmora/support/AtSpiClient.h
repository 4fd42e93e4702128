#pragma once

// A screen reader's view of another program over AT-SPI (libatspi): its elements found by
// accessible name and role, their states and their actions, as Orca sees them. Every call asks
// the program anew (nothing is cached), so a test waits for what it expects to show. The glib and
// libatspi types stay in the .cpp: Qt's keywords break their headers. Main thread only.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class AtSpiElement {
public:
    // Takes a reference to `object` (an AtspiAccessible).
    explicit AtSpiElement(void* object);

    [[nodiscard]] std::string name() const;
    // The process that shows it; -1 when unknown.
    [[nodiscard]] pid_t processId() const;
    // The role as AT-SPI names it: "push button", "check box", "label", "frame", ...
    [[nodiscard]] std::string role() const;
    // Its states as AT-SPI names them: "enabled", "sensitive", "showing", "focusable", ...
    [[nodiscard]] std::vector<std::string> states() const;
    [[nodiscard]] bool hasState(const std::string& state) const;
    // The names of its actions ("Press", "Toggle", "SetFocus", ...).
    [[nodiscard]] std::vector<std::string> actions() const;
    // Performs the action of that name (case aside); false when it offers none or the call fails.
    bool perform(const std::string& action) const;

    // Its children, as the program lists them now; none when it went away.
    [[nodiscard]] std::vector<AtSpiElement> children() const;
    // The first showing element below this one with that name and role (any role when empty),
    // in document order; hidden subtrees are skipped.
    [[nodiscard]] std::optional<AtSpiElement> find(const std::string& name,
                                                   const std::string& role = {}) const;
    // The first showing element below this one that `matches`, in document order.
    [[nodiscard]] std::optional<AtSpiElement> findIf(
        const std::function<bool(const AtSpiElement&)>& matches) const;
    // Every showing element below this one, as "role: name", for failure messages.
    [[nodiscard]] std::vector<std::string> describeShowing() const;

private:
    std::shared_ptr<void> object_;
};

// The changes of one state ("enabled", "checked", ...) that programs announce on the bus while it
// listens, as a screen reader that keeps what it read follows them.
class AtSpiStateChanges {
public:
    explicit AtSpiStateChanges(const std::string& state);
    ~AtSpiStateChanges();
    AtSpiStateChanges(const AtSpiStateChanges&) = delete;
    AtSpiStateChanges& operator=(const AtSpiStateChanges&) = delete;

    // Whether an element of that name announced the state turning to `value` (the announcements
    // that arrived so far are taken in first).
    [[nodiscard]] bool announced(const std::string& name, bool value);

private:
    static void heard(void* event, void* self);

    std::string type_;
    void* listener_ = nullptr;
    std::vector<std::pair<std::string, bool>> heard_;
};

// Connects to the accessibility bus named where a desktop names it (AT_SPI_BUS_ADDRESS, the X
// display's AT_SPI_BUS, or org.a11y.Bus on the session bus); false when it cannot.
bool connectToAccessibilityBus();

// The application that process `pid` registered on the accessibility bus, if it did.
std::optional<AtSpiElement> accessibleApplication(pid_t pid);

}  // namespace velmora::test
