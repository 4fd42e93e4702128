#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::platform {

namespace enumcount {

template <auto V>
constexpr std::string_view signature() {
    return __PRETTY_FUNCTION__;
}

// Whether V is a named value of its enumeration. GCC and Clang spell a template argument that
// names an enumerator by its name ("V = velmora::LoopStyle::Smooth") and any other value of the
// type as a cast ("V = (velmora::LoopStyle)3").
template <auto V>
constexpr bool isNamed() {
    constexpr std::string_view text = signature<V>();
    constexpr std::size_t at = text.find("V = ");
    static_assert(at != std::string_view::npos, "this compiler spells template arguments apart");
    return text[at + 4] != '(';
}

inline constexpr std::size_t kLimit = 64;

}  // namespace enumcount

// The number of values of the enumeration E that have a name, counted from First upwards to the
// first value without one (at most 64). Tables that keep one row per value check their size
// against it, so that a value added to E without its row fails to compile.
template <typename E, std::underlying_type_t<E> First = 0>
requires std::is_enum_v<E>
constexpr std::size_t enumCount() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t count = 0;
        bool named = true;
        ((named = named && enumcount::isNamed<static_cast<E>(First + I)>(), count += named ? 1 : 0),
         ...);
        return count;
    }
    (std::make_index_sequence<enumcount::kLimit>{});
}

}  // namespace velmora::platform
