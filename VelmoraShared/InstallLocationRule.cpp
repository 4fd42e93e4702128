/*
 * Tests a bundle path against the two allowed install roots by plain text prefix.
 */
#include "VelmoraShared/InstallLocationRule.h"

#include <string>

#include "platform/XdgPaths.h"

namespace velmora::InstallLocationRule {

namespace {

constexpr std::string_view kSystemRoot = "/opt/";
constexpr std::string_view kUserRootBelowHome = "/Applications/";

bool isBelowHomeApplications(std::string_view path) {
    const std::string home = platform::XdgPaths::home();
    if (home.empty()) {
        return false;
    }
    std::string_view homePath = home;
    // "/home/me/" and "/home/me" name the same folder; joining must not double the slash.
    while (!homePath.empty() && homePath.back() == '/') {
        homePath.remove_suffix(1);
    }
    // The leading slash of "/Applications/" keeps the test on a folder boundary. With home
    // "/home/me", "/home/me/Applications/X.app" passes, but "/home/meX/Applications/X.app" does
    // not.
    return path.starts_with(homePath) &&
           path.substr(homePath.size()).starts_with(kUserRootBelowHome);
}

}  // namespace

bool allowsSystemExtension(std::string_view bundlePath) {
    return bundlePath.starts_with(kSystemRoot) || isBelowHomeApplications(bundlePath);
}

}  // namespace velmora::InstallLocationRule
