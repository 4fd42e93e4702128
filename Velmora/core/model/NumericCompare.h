#pragma once

#include <string_view>

// Orders build numbers the way the system's numeric string comparison does: runs of decimal
// digits compare by their value (so "10" ranks above "9" and "1.10" above "1.9"), every other
// character compares by its code unit, and a string that runs out first ranks lower. Runs of
// equal value that differ only in leading zeros compare equal. No locale is involved.
//
// Any thread.
namespace velmora::NumericCompare {

// Negative when a ranks below b, zero when they rank the same, positive when a ranks above b.
[[nodiscard]] int compare(std::string_view a, std::string_view b);

}  // namespace velmora::NumericCompare
