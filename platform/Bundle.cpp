/*
 * Works out a program's bundle root and Info.json from its executable's path. When Info.json sits
 * beside the executable, that folder is the root; otherwise the folder's parent is, with Info read
 * from share/velmora. A missing or unusable Info.json becomes an empty object, so every accessor
 * reports a missing key.
 */
#include "platform/Bundle.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace velmora::platform {

namespace fs = std::filesystem;

const Bundle& Bundle::main() {
    // Built once, on first call; if /proc/self/exe cannot be read the path is empty, so root and
    // Info stay empty.
    static const Bundle bundle = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return forExecutable(ec ? fs::path() : exe);
    }();
    return bundle;
}

Bundle Bundle::forExecutable(const fs::path& executable) {
    Bundle bundle;
    bundle.executable_ = executable;
    const fs::path dir = executable.parent_path();
    std::error_code ec;
    // With the error code, a failed check reads as false instead of throwing.
    if (!dir.empty() && fs::is_regular_file(dir / "Info.json", ec)) {
        bundle.root_ = dir;
        bundle.info_ = readInfo(dir / "Info.json");
        return bundle;
    }
    // For example, /opt/v/bin/app gives root /opt/v and reads /opt/v/share/velmora/Info.json.
    bundle.root_ = dir.parent_path();
    if (!bundle.root_.empty()) {
        bundle.info_ = readInfo(bundle.root_ / "share" / "velmora" / "Info.json");
    }
    return bundle;
}

Bundle Bundle::fromInfo(fs::path root, nlohmann::json info) {
    Bundle bundle;
    bundle.root_ = std::move(root);
    // Info that is not an object is ignored, keeping the empty default; executable_ stays empty.
    if (info.is_object()) {
        bundle.info_ = std::move(info);
    }
    return bundle;
}

nlohmann::json Bundle::readInfo(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return nlohmann::json::object();
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without exceptions, malformed text yields a discarded value instead of throwing.
    nlohmann::json info = nlohmann::json::parse(bytes, nullptr, false);
    if (info.is_discarded() || !info.is_object()) {
        return nlohmann::json::object();
    }
    return info;
}

std::optional<std::string> Bundle::identifier() const {
    auto id = string("CFBundleIdentifier");
    // An empty identifier counts as missing.
    if (id && id->empty()) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> Bundle::string(std::string_view key) const {
    const auto it = info_.find(key);
    if (it == info_.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> Bundle::boolean(std::string_view key) const {
    const auto it = info_.find(key);
    if (it == info_.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

fs::path Bundle::resource(std::string_view relative) const {
    return root_ / "share" / "velmora" / fs::path(relative);
}

}  // namespace velmora::platform
