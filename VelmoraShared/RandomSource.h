#pragma once

#include <cstdint>
#include <random>

namespace velmora {

// The source of every random draw of the frame-by-frame engines, injected so that tests can
// script the exact draws. Implementations are not required to be thread-safe: each engine's
// owner serialises its ticks, and engines that share one source share that owner.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    // A uniform draw from the half-open range [lo, hi); lo < hi.
    virtual double uniform(double lo, double hi) = 0;
    // A uniform draw from the closed range [lo, hi]; lo <= hi.
    virtual double uniformClosed(double lo, double hi) = 0;
    // A uniform draw from the closed integer range [lo, hi]; lo <= hi.
    virtual int uniformInt(int lo, int hi) = 0;
    // A fair coin.
    virtual bool randomBool() = 0;
};

// The system generator: a 64-bit Mersenne Twister seeded once from std::random_device.
// Draws neither allocate nor block. One owner at a time (not thread-safe).
class SystemRandom final : public RandomSource {
public:
    SystemRandom();

    double uniform(double lo, double hi) override;
    double uniformClosed(double lo, double hi) override;
    int uniformInt(int lo, int hi) override;
    bool randomBool() override;

private:
    std::mt19937_64 engine_;
};

}  // namespace velmora
