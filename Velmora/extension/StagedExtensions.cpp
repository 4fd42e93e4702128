/*
 * Keeps copies of a bundle under one root, one subfolder per build. stage copies a source into a
 * hidden temporary folder and swaps it in by rename. list reports only folders whose names pass
 * isSafeBuild and that hold the bundle, and the remove methods clear the root. Working folders
 * start with a dot, so isSafeBuild keeps list from ever reporting them.
 */
#include "Velmora/extension/StagedExtensions.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Bundle.h"
#include "platform/Files.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxBuildLength = 32;
constexpr const char* kUninstallingMarker = ".uninstalling";

// A fresh, empty folder inside parent whose name starts with prefix; empty on failure.
fs::path makeTemporaryFolder(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

}  // namespace

StagedExtensions::StagedExtensions(fs::path root, std::string bundleName)
    : root_(std::move(root)), bundleName_(std::move(bundleName)) {}

// Only digits and single dots are allowed, at most 32 characters, with no dot at either end.
// Example: 12.3 passes, while 1..2, .5 and 12a fail; this also keeps . and .. from naming a build.
bool StagedExtensions::isSafeBuild(std::string_view build) {
    if (build.empty() || build.size() > kMaxBuildLength || build.front() == '.' ||
        build.back() == '.') {
        return false;
    }
    char previous = '\0';
    for (const char c : build) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && (c != '.' || previous == '.')) {
            return false;
        }
        previous = c;
    }
    return true;
}

fs::path StagedExtensions::bundlePath(const std::string& build) const {
    return root_ / build / bundleName_;
}

std::vector<StagedExtensions::Copy> StagedExtensions::list() const {
    std::vector<Copy> copies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
        const std::string name = entry.path().filename().native();
        std::error_code typeError;
        if (!isSafeBuild(name) || !entry.is_directory(typeError) ||
            !fs::is_directory(bundlePath(name), typeError)) {
            continue;
        }
        Copy copy;
        copy.build = name;
        copy.bundle = bundlePath(name);
        copy.info = platform::Bundle::readInfo(copy.bundle / "Info.json");
        // A copy flagged by markUninstalling is still listed, with the flag set.
        copy.uninstalling = fs::exists(entry.path() / kUninstallingMarker, typeError);
        copies.push_back(std::move(copy));
    }
    // Builds sort as text, not as numbers: 10 comes before 9.
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.build < b.build; });
    return copies;
}

std::optional<std::string> StagedExtensions::stage(const fs::path& source,
                                                   const std::string& build) {
    if (!platform::Files::ensureFolder(root_)) {
        return "Could not create " + root_.string();
    }
    const fs::path temporary = makeTemporaryFolder(root_, ".staging-" + build + "-");
    if (temporary.empty()) {
        return "Could not create a folder in " + root_.string() + ": " + std::strerror(errno);
    }
    std::error_code ec;
    // Without copy_symlinks, links in the source are followed and their targets copied.
    fs::copy(source, temporary / bundleName_, fs::copy_options::recursive, ec);
    if (ec) {
        fs::remove_all(temporary, ec);
        return "Could not copy " + source.string() + ": " + ec.message();
    }
    const fs::path target = root_ / build;
    fs::path previous;
    if (fs::exists(target, ec)) {
        // rename() does not replace a folder that has content: move the earlier copy aside first.
        previous = makeTemporaryFolder(root_, ".previous-" + build + "-");
        // The comma expression runs the rename and then tests its error, so a failed mkdtemp or a
        // failed rename both lead to the cleanup.
        if (previous.empty() || (fs::rename(target, previous / "copy", ec), ec)) {
            const std::string reason = "Could not replace the copy of build " + build;
            fs::remove_all(temporary, ec);
            if (!previous.empty()) {
                fs::remove_all(previous, ec);
            }
            return reason;
        }
    }
    // From here on, a failure puts the earlier copy back under the build's name before reporting.
    fs::rename(temporary, target, ec);
    if (ec) {
        const std::string reason = "Could not move the copy into place: " + ec.message();
        if (!previous.empty()) {
            std::error_code restore;
            fs::rename(previous / "copy", target, restore);
            fs::remove_all(previous, restore);
        }
        fs::remove_all(temporary, ec);
        return reason;
    }
    if (!previous.empty()) {
        // The earlier copy is deleted only once the new one is in place.
        fs::remove_all(previous, ec);
    }
    return std::nullopt;
}

void StagedExtensions::markUninstalling() {
    // Marker write failures are ignored; such a copy is simply listed without the flag.
    for (const auto& copy : list()) {
        (void)platform::Files::writeAtomically(root_ / copy.build / kUninstallingMarker, "");
    }
}

void StagedExtensions::removeAllExcept(const std::string& build) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
        // Every other entry goes, including leftover .staging- and .previous- folders.
        if (entry.path().filename() != build) {
            std::error_code removeError;
            fs::remove_all(entry.path(), removeError);
        }
    }
    fs::remove(root_, ec);  // only when empty
}

void StagedExtensions::removeAll() {
    // No entry has an empty file name, so an empty build removes every entry and then the root.
    removeAllExcept({});
}

}  // namespace velmora
