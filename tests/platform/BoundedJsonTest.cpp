/*
 * Checks BoundedJson's parse and parseOrdered under a nesting limit. Too-deep or malformed input
 * must fail with the same failure kind in both. Any other input must equal what nlohmann's own
 * parsers produce, and the ordered form must keep key order.
 */
#include "platform/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/HostileFiles.h"

namespace velmora::platform {
namespace {

using BoundedJson::Failure;

TEST(BoundedJson, NestingUpToTheLimitParsesAndDeeperIsRefused) {
    const struct {
        std::string bytes;
        Failure failure;
    } cases[] = {
        {test::nestedArrays(8), Failure::None},
        {test::nestedArrays(9), Failure::TooDeep},
        {R"({"a":{"b":[1,2,{"c":[[[[]]]]}]}})", Failure::None},  // eight levels
        {R"({"a":{"b":[1,2,{"c":[[[[[]]]]]}]}})", Failure::TooDeep},
        // A hostile file need not even be balanced: it is refused as soon as it is too deep.
        {std::string(10000000, '['), Failure::TooDeep},
        {"[1,", Failure::Malformed},
        {"", Failure::Malformed},
        {"{} trailing", Failure::Malformed},
        {"1e999", Failure::Malformed},
        {"\"plain\"", Failure::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        // With a limit of 8, nestedArrays(8) parses and nestedArrays(9) is refused, so the limit
        // names the deepest level still allowed.
        const auto plain = BoundedJson::parse(c.bytes, 8);
        const auto ordered = BoundedJson::parseOrdered(c.bytes, 8);
        EXPECT_EQ(plain.failure, c.failure);
        EXPECT_EQ(ordered.failure, c.failure);
        EXPECT_EQ(plain.value.has_value(), c.failure == Failure::None);
        if (c.failure == Failure::None) {
            EXPECT_EQ(*plain.value, nlohmann::json::parse(c.bytes));
            EXPECT_EQ(*ordered.value, nlohmann::ordered_json::parse(c.bytes));
        }
    }
}

TEST(BoundedJson, KeysKeepTheirOrderAndARepeatedKeyItsFirstPlaceAndLastValue) {
    const std::string bytes = R"({"z":1,"a":{"y":2,"b":3,"y":4},"m":[5],"z":6})";
    const auto ordered = BoundedJson::parseOrdered(bytes, 8);
    ASSERT_TRUE(ordered.value);
    // The first "z" keeps its place but takes 6, the later value. The inner "y" likewise ends as
    // 4, still ahead of "b".
    EXPECT_EQ(ordered.value->dump(), R"({"z":6,"a":{"y":4,"b":3},"m":[5]})");
    const auto plain = BoundedJson::parse(bytes, 8);
    ASSERT_TRUE(plain.value);
    EXPECT_EQ(*plain.value, nlohmann::json::parse(bytes));
}

}  // namespace
}  // namespace velmora::platform
