#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velmora::test {

// What a local attacker or a broken program may leave where a reader expects a small JSON file:
// a FIFO (opening it for reading would wait for a writer for good), a link to /dev/zero (endless
// bytes), a valid object with a value nested far too deep, and one far too large. The two last
// ones hold the given record's keys, so a reader that took them would act on them.
enum class Hostile { Fifo, LinkToDevZero, DeepNesting, Huge };

inline constexpr Hostile kHostileShapes[] = {Hostile::Fifo, Hostile::LinkToDevZero,
                                             Hostile::DeepNesting, Hostile::Huge};

inline const char* hostileName(Hostile shape) {
    switch (shape) {
        case Hostile::Fifo:
            return "fifo";
        case Hostile::LinkToDevZero:
            return "link to /dev/zero";
        case Hostile::DeepNesting:
            return "deep nesting";
        case Hostile::Huge:
            return "huge";
    }
    return "?";
}

// "[[[...]]]" with depth levels.
inline std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Replaces path with the hostile shape. recordFields is the inside of a JSON object that the
// reader would accept ("\"mode\":\"loop\""), without braces; a huge file holds about hugeBytes.
// False when the file cannot be made.
inline bool makeHostile(const std::filesystem::path& path, Hostile shape,
                        std::string_view recordFields, std::size_t hugeBytes = 4 << 20) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    switch (shape) {
        case Hostile::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Hostile::LinkToDevZero:
            return ::symlink("/dev/zero", path.c_str()) == 0;
        case Hostile::DeepNesting:
        case Hostile::Huge: {
            const std::string filler = shape == Hostile::DeepNesting
                                           ? nestedArrays(100000)
                                           : "\"" + std::string(hugeBytes, 'x') + "\"";
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << '{' << recordFields << ",\"extra\":" << filler << '}';
            return static_cast<bool>(out.flush());
        }
    }
    return false;
}

}  // namespace velmora::test
