/*
 * Writes a shortcut as a small JSON object and reads it back. Each member's kind and range is
 * checked, so stored text that is malformed, negative, fractional or too large for 32 bits gives
 * no binding rather than a wrong one.
 */
#include "Velmora/core/hotkeys/HotkeyBinding.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

constexpr const char* kKeyCode = "keyCode";
constexpr const char* kCarbonMods = "carbonMods";
constexpr const char* kDisplay = "display";

// An unsigned 32-bit member: an integer in range, never a fraction, a Boolean or a string.
std::optional<std::uint32_t> readUInt32(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) {
        return std::nullopt;
    }
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // The kind is checked before get, so 3.5 or true never converts. 4294967296 is unsigned but
    // above kMax; the signed test below rejects it as well, so it gives none.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= kMax) {
        return static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    // The parser keeps non-negative integers unsigned; a signed one here is negative.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
        it->get<std::int64_t>() <= kMax) {
        return static_cast<std::uint32_t>(it->get<std::int64_t>());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> HotkeyBinding::encoded() const {
    // ordered_json keeps insertion order, so the dump lists keyCode, carbonMods and display in
    // that order.
    nlohmann::ordered_json object;
    object[kKeyCode] = keyCode;
    object[kCarbonMods] = carbonMods;
    object[kDisplay] = display.toStdString();
    try {
        // dump can throw, for instance on text that is not valid UTF-8; the exception becomes none
        // instead of leaving encoded.
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<HotkeyBinding> HotkeyBinding::decode(std::string_view json) {
    // With exceptions off, unparsable text yields a discarded value, which is not an object and so
    // gives none.
    const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto keyCode = readUInt32(object, kKeyCode);
    const auto carbonMods = readUInt32(object, kCarbonMods);
    const auto display = object.find(kDisplay);
    if (!keyCode || !carbonMods || display == object.end() || !display->is_string()) {
        return std::nullopt;
    }
    return HotkeyBinding{*keyCode, *carbonMods,
                         QString::fromStdString(display->get_ref<const std::string&>())};
}

}  // namespace velmora
