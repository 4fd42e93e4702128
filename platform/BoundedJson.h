#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON from files that other programs write, parsed in one pass in time linear in its size (an
// object with many keys included, in key order or not) and with a bound on nesting, so that a
// hostile file costs neither the stack nor quadratic time. Nothing here throws but allocation.
// Any thread.
namespace velmora::platform::BoundedJson {

enum class Failure { None, Malformed, TooDeep };

template <class Json>
struct Parsed {
    // The value, when failure is None.
    std::optional<Json> value;
    Failure failure = Failure::None;
};

// bytes as one JSON value of at most maxDepth nested arrays and objects (a flat object is depth
// 1). A key seen twice in one object keeps its first place and its last value.
[[nodiscard]] Parsed<nlohmann::json> parse(std::string_view bytes, int maxDepth);
[[nodiscard]] Parsed<nlohmann::ordered_json> parseOrdered(std::string_view bytes, int maxDepth);

}  // namespace velmora::platform::BoundedJson
