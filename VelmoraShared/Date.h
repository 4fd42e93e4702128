#pragma once

#include <compare>

namespace velmora {

// A point in time: seconds, with fraction, since the reference date 2001-01-01 00:00:00 UTC.
// A plain value; any thread.
class Date {
public:
    // Seconds from 1970-01-01 00:00:00 UTC to the reference date.
    static constexpr double kReferenceDateSince1970 = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double timeIntervalSinceReferenceDate)
        : sinceReference_(timeIntervalSinceReferenceDate) {}

    // The current wall-clock time.
    [[nodiscard]] static Date now();
    [[nodiscard]] static constexpr Date fromUnix(double secondsSince1970) {
        return Date(secondsSince1970 - kReferenceDateSince1970);
    }

    [[nodiscard]] constexpr double timeIntervalSinceReferenceDate() const {
        return sinceReference_;
    }
    [[nodiscard]] constexpr double timeIntervalSince1970() const {
        return sinceReference_ + kReferenceDateSince1970;
    }

    constexpr auto operator<=>(const Date&) const = default;

private:
    double sinceReference_ = 0.0;
};

}  // namespace velmora
