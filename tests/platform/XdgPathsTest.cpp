/*
 * Checks how the XDG base-folder lookups read HOME and the XDG_* variables: an absolute variable
 * is used as it stands, while an unset, empty or relative one falls back to a folder under an
 * absolute HOME. A relative, empty or missing HOME gives empty paths for the fallbacks and for
 * home() itself. EnvOverride sets or unsets one variable for a scope and restores it when
 * destroyed, so each loop iteration starts from its own values and the tests leave the process
 * environment as they found it.
 */
#include "platform/XdgPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Sets (or, with null, unsets) one variable for a scope and puts the old value back afterwards.
class EnvOverride {
public:
    // The old value is copied into a string before apply(), because the pointer getenv returned
    // may no longer be valid once setenv or unsetenv changes the environment.
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            saved_ = old;
        }
        apply(value);
    }
    // Restores the copied value, or unsets the variable when it had no value before the
    // constructor ran.
    ~EnvOverride() { apply(saved_ ? saved_->c_str() : nullptr); }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    void apply(const char* value) {
        if (value == nullptr) {
            unsetenv(name_.c_str());
        } else {
            // The overwrite flag 1 replaces any value the variable already has.
            setenv(name_.c_str(), value, 1);
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};

TEST(XdgPaths, OneRuleForHomeAndEveryBaseFolder) {
    const struct {
        const char* home;  // null: unset
        const char* xdg;   // the same value for XDG_DATA_HOME and XDG_CONFIG_HOME
        fs::path home_;
        fs::path data;
        fs::path config;
    } cases[] = {
        {"/home/ada", "/x", "/home/ada", "/x", "/x"},
        {"/home/ada", nullptr, "/home/ada", "/home/ada/.local/share", "/home/ada/.config"},
        {"/home/ada", "", "/home/ada", "/home/ada/.local/share", "/home/ada/.config"},
        {"/home/ada", "relative/x", "/home/ada", "/home/ada/.local/share", "/home/ada/.config"},
        // A home that is not an absolute path is refused everywhere.
        {"relative/home", nullptr, "", "", ""},
        {"", nullptr, "", "", ""},
        {nullptr, nullptr, "", "", ""},
        {"relative/home", "/x", "", "/x", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " / " +
                     (c.xdg ? c.xdg : "(unset)"));
        // Six overrides live until the end of this iteration and are destroyed in reverse order,
        // each putting back what it saved.
        const EnvOverride home("HOME", c.home);
        const EnvOverride data("XDG_DATA_HOME", c.xdg);
        const EnvOverride config("XDG_CONFIG_HOME", c.xdg);
        const EnvOverride state("XDG_STATE_HOME", c.xdg);
        const EnvOverride cache("XDG_CACHE_HOME", c.xdg);
        const EnvOverride runtime("XDG_RUNTIME_DIR", c.xdg);
        EXPECT_EQ(XdgPaths::home(), c.home_);
        EXPECT_EQ(XdgPaths::dataHome(), c.data);
        EXPECT_EQ(XdgPaths::configHome(), c.config);
        // The state folder follows the same rule; the runtime folder has no fallback.
        EXPECT_EQ(XdgPaths::stateHome(),
                  c.data == "/x" || c.data.empty() ? c.data : c.data.parent_path() / "state");
        // With HOME /home/ada the expected cache folder is the config column's parent plus .cache,
        // /home/ada/.cache, and the state folder is /home/ada/.local/state; an absolute /x is
        // passed through, and with no usable home both are empty.
        EXPECT_EQ(XdgPaths::cacheHome(),
                  c.data == "/x" || c.data.empty() ? c.data : c.config.parent_path() / ".cache");
        // The runtime folder is used only when XDG_RUNTIME_DIR is absolute; otherwise the result
        // is an empty path, whatever HOME holds.
        EXPECT_EQ(XdgPaths::runtimeDir(), c.data == "/x" ? fs::path("/x") : fs::path());
    }
}

TEST(XdgPaths, DataDirsKeepOnlyAbsoluteEntries) {
    const struct {
        const char* value;  // null: unset
        std::vector<fs::path> expected;
    } cases[] = {
        {nullptr, {"/usr/local/share", "/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"/one:relative::/two", {"/one", "/two"}},
        {"relative", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The value is split on colons and empty or relative parts are dropped; only an empty or
        // unset variable gives the two defaults, so an all-relative value yields an empty list.
        const EnvOverride dirs("XDG_DATA_DIRS", c.value);
        EXPECT_EQ(XdgPaths::dataDirs(), c.expected);
    }
}

}  // namespace
}  // namespace velmora::platform
