/*
 * Parses JSON through the library's event (SAX) interface into either nlohmann::json or
 * nlohmann::ordered_json, with one Builder template serving both. The Builder keeps a stack of the
 * containers still open, places each finished value into the innermost one, and refuses to open a
 * container once the stack has reached maxDepth. parseWith runs the strict parse and turns a
 * stopped parse into TooDeep when the Builder set its flag, and into Malformed otherwise.
 */
#include "platform/BoundedJson.h"

#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::platform::BoundedJson {

namespace {

// Builds the value from the parser's events. An ordered object would look each key up with a
// linear search, which makes a file of n keys cost n² steps; each open object therefore keeps an
// index of its keys and appends new ones without a search.
template <class Json>
class Builder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    // maxDepth counts open containers: with 1, a top-level object opens at stack size 0, but an
    // array inside it meets size 1 and is refused.
    explicit Builder(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    // The name waits here until its value's event arrives; place() then moves it into the object.
    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    // Returning false stops the parse without setting tooDeep_, so parseWith reports Malformed.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    [[nodiscard]] bool tooDeep() const { return tooDeep_; }
    [[nodiscard]] Json takeRoot() { return std::move(root_); }

private:
    // container points at root_ or into the parent's storage, which stays put while this level is
    // open.
    struct Level {
        Json* container;
        // Maps each key to its index in the ordered object's vector of entries.
        std::unordered_map<string_t, std::size_t> keys;  // ordered objects only
    };

    static constexpr bool kOrdered = std::is_same_v<Json, nlohmann::ordered_json>;

    // Places value in the open container (or as the root) and returns where it now lives.
    Json* place(Json&& value) {
        if (levels_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Level& level = levels_.back();
        if (level.container->is_array()) {
            auto& array = level.container->template get_ref<typename Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto& object = level.container->template get_ref<typename Json::object_t&>();
        if constexpr (kOrdered) {
            // The ordered object derives from a vector of pairs; appending to that vector directly
            // skips the object's own linear key search.
            auto& entries = static_cast<typename Json::object_t::Container&>(object);
            // A duplicate key keeps its first index but takes the later value: {"a":1,"b":2,"a":3}
            // ends as a=3 at index 0, then b.
            const auto [found, fresh] = level.keys.try_emplace(key_, entries.size());
            if (!fresh) {
                entries[found->second].second = std::move(value);
                return &entries[found->second].second;
            }
            entries.emplace_back(std::move(key_), std::move(value));
            return &entries.back().second;
        } else {
            // The unordered object has a keyed lookup of its own, so the last value wins with no
            // extra index.
            auto [at, inserted] = object.insert_or_assign(std::move(key_), std::move(value));
            return &at->second;
        }
    }

    bool add(Json&& value) {
        place(std::move(value));
        return true;
    }

    // The depth check comes before place(), so a refused container never enters the tree.
    bool open(Json&& container) {
        if (static_cast<int>(levels_.size()) >= maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        // Pointers into the parent stay valid: the parent grows only after this level closes.
        levels_.push_back(Level{place(std::move(container)), {}});
        return true;
    }

    // The level's key index goes with it; keys never carry over to a sibling object.
    bool close() {
        levels_.pop_back();
        return true;
    }

    const int maxDepth_;
    // A top-level scalar lands here directly, since no level is open when it arrives.
    Json root_;
    std::vector<Level> levels_;
    string_t key_;
    bool tooDeep_ = false;
};

template <class Json>
Parsed<Json> parseWith(std::string_view bytes, int maxDepth) {
    Builder<Json> builder(maxDepth);
    // Strict mode makes trailing bytes after the first value a parse error.
    const bool complete = Json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                          nlohmann::json::input_format_t::json, true);
    if (!complete) {
        // Any partly built tree is dropped; only a complete parse yields a value.
        return {std::nullopt, builder.tooDeep() ? Failure::TooDeep : Failure::Malformed};
    }
    return {builder.takeRoot(), Failure::None};
}

}  // namespace

Parsed<nlohmann::json> parse(std::string_view bytes, int maxDepth) {
    return parseWith<nlohmann::json>(bytes, maxDepth);
}

Parsed<nlohmann::ordered_json> parseOrdered(std::string_view bytes, int maxDepth) {
    return parseWith<nlohmann::ordered_json>(bytes, maxDepth);
}

}  // namespace velmora::platform::BoundedJson
