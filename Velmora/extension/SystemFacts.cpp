/*
 * Gives the installer the time since boot, from the kernel's boot clock, and a readable system
 * name, from the os-release files and uname; the functions share no state.
 */
#include "Velmora/extension/SystemFacts.h"

#include <sys/utsname.h>
#include <time.h>

#include <fstream>
#include <string_view>

namespace velmora::SystemFacts {

namespace {

// PRETTY_NAME of an os-release file, without its quotes; empty when missing.
std::string prettyName(const char* file) {
    std::ifstream in(file);
    std::string line;
    constexpr std::string_view kKey = "PRETTY_NAME=";
    while (std::getline(in, line)) {
        if (!line.starts_with(kKey)) {
            continue;
        }
        std::string value = line.substr(kKey.size());
        // Only one pair of matching quotes is stripped: PRETTY_NAME="Foo 1" gives Foo 1, and a
        // value that is a lone quote character is returned as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

}  // namespace

std::optional<double> secondsSinceBoot() {
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
        return std::nullopt;
    }
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string operatingSystemVersion() {
    // /etc/os-release wins; /usr/lib/os-release is read only when the first has no PRETTY_NAME
    // line or cannot be opened.
    std::string name = prettyName("/etc/os-release");
    if (name.empty()) {
        name = prettyName("/usr/lib/os-release");
    }
    if (name.empty()) {
        name = "Linux";
    }
    utsname uts{};
    if (::uname(&uts) == 0) {
        name.append("; kernel ").append(uts.release);
    }
    return name;
}

}  // namespace velmora::SystemFacts
