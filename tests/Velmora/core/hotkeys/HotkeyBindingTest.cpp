/*
 * Checks the JSON form of a hotkey binding: encoded() writes one compact object with keyCode,
 * carbonMods and display in that order, and the static decode() reads it back. Decoding accepts
 * members in any order and ignores unknown ones. It yields nothing for text that is not an object
 * holding two unsigned 32-bit integers and a valid UTF-8 string.
 */
#include "Velmora/core/hotkeys/HotkeyBinding.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

TEST(HotkeyBinding, EncodesAsOneCompactObjectInUtf8) {
    const HotkeyBinding binding{37, 6144, QString::fromUtf8("⌃⌥L")};
    EXPECT_EQ(binding.encoded(),
              std::string(R"({"keyCode":37,"carbonMods":6144,"display":"⌃⌥L"})"));
}

TEST(HotkeyBinding, RoundTripsThroughItsJsonForm) {
    // Covers a display mixing a symbol and a word, an empty display, both numbers at the 32-bit
    // maximum, and quotes and a backslash that must be escaped in JSON.
    const HotkeyBinding cases[] = {
        {40, 0x1800, QString::fromUtf8("⌃⌥K")},
        {49, 0x1000, QStringLiteral("\u2303Space")},
        {0, 0, QString()},
        {4294967295u, 4294967295u, QStringLiteral("Key \"quoted\" \\ and /")},
    };
    for (const auto& binding : cases) {
        SCOPED_TRACE(binding.display.toStdString());
        const auto json = binding.encoded();
        // encoded() returns an optional; ASSERT ends this row before an empty one is dereferenced.
        ASSERT_TRUE(json);
        EXPECT_EQ(HotkeyBinding::decode(*json), binding);
    }
}

TEST(HotkeyBinding, DecodesAnyMemberOrderAndIgnoresExtraMembers) {
    EXPECT_EQ(
        HotkeyBinding::decode(R"({"display":"⌘F5","extra":[1],"carbonMods":256,"keyCode":96})"),
        (HotkeyBinding{96, 256, QString::fromUtf8("⌘F5")}));
}

TEST(HotkeyBinding, RejectsMalformedJson) {
    // Each row breaks one rule: unparsable or cut-short text, a value that is not an object, a
    // required member missing or null, a display that is not a string, a number that is negative,
    // fractional, or one past (4294967296) or far past the unsigned 32-bit range, a number given
    // as a string or boolean, and display bytes that are not valid UTF-8.
    const char* cases[] = {
        "",
        "not json",
        R"({"keyCode":46,"carbonMods":6144,"display":"⌃⌥M")",  // cut short
        R"([46,6144,"⌃⌥M"])",
        R"("⌃⌥M")",
        "null",
        R"({"keyCode":46,"carbonMods":6144})",
        R"({"carbonMods":6144,"display":"⌃⌥M"})",
        R"({"keyCode":46,"display":"⌃⌥M"})",
        R"({"keyCode":46,"carbonMods":6144,"display":7})",
        R"({"keyCode":46,"carbonMods":6144,"display":null})",
        R"({"keyCode":-1,"carbonMods":6144,"display":"⌃⌥M"})",
        R"({"keyCode":46,"carbonMods":-6144,"display":"⌃⌥M"})",
        R"({"keyCode":46.5,"carbonMods":6144,"display":"⌃⌥M"})",
        R"({"keyCode":46,"carbonMods":6144.25,"display":"⌃⌥M"})",
        R"({"keyCode":4294967296,"carbonMods":6144,"display":"⌃⌥M"})",
        R"({"keyCode":46,"carbonMods":18446744073709551616,"display":"⌃⌥M"})",
        R"({"keyCode":"46","carbonMods":6144,"display":"⌃⌥M"})",
        R"({"keyCode":true,"carbonMods":6144,"display":"⌃⌥M"})",
        R"({"keyCode":46,"carbonMods":null,"display":"⌃⌥M"})",
        "{\"keyCode\":46,\"carbonMods\":6144,\"display\":\"\xff\"}",  // not UTF-8
    };
    for (const char* json : cases) {
        EXPECT_EQ(HotkeyBinding::decode(json), std::nullopt) << json;
    }
}

}  // namespace
}  // namespace velmora
