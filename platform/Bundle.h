#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::platform {

// The bundle a program runs from, and its "Info.json".
//
// Two layouts are known. A program bundle keeps its executable in "bin/" and its facts in
// "share/velmora/Info.json"; its root is the parent of the executable's folder. A system-extension
// bundle keeps "Info.json" beside its executable; its root is the executable's folder. A program
// outside either layout (a test, say) has an empty Info, so every key reads as missing.
//
// Values; any thread.
class Bundle {
public:
    // The bundle of the running executable, worked out once per process.
    static const Bundle& main();

    static Bundle forExecutable(const std::filesystem::path& executable);
    static Bundle fromInfo(std::filesystem::path root, nlohmann::json info);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::filesystem::path& executable() const { return executable_; }
    [[nodiscard]] const nlohmann::json& info() const { return info_; }

    // "CFBundleIdentifier", when Info.json has it as a non-empty string.
    [[nodiscard]] std::optional<std::string> identifier() const;
    // A string-valued key of Info.json; missing or of another type: none.
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    // A Boolean-valued key; missing or of another type: none.
    [[nodiscard]] std::optional<bool> boolean(std::string_view key) const;

    // root/share/velmora/<relative>.
    [[nodiscard]] std::filesystem::path resource(std::string_view relative) const;

    // Reads an Info.json file: its object, or an empty object when missing or malformed.
    static nlohmann::json readInfo(const std::filesystem::path& file);

private:
    std::filesystem::path root_;
    std::filesystem::path executable_;
    nlohmann::json info_ = nlohmann::json::object();
};

}  // namespace velmora::platform
