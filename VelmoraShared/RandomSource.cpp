#include "VelmoraShared/RandomSource.h"

namespace velmora {

namespace {

constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;        // 1 / 2^53
constexpr double kOneOverTwo53Minus1 = 1.0 / 9007199254740991.0;  // 1 / (2^53 - 1)

}  // namespace

SystemRandom::SystemRandom() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    engine_.seed(seed);
}

double SystemRandom::uniform(double lo, double hi) {
    // 53 random bits give every double of [0, 1) on a 2^-53 grid; scaling can still round up to
    // hi, which the half-open contract forbids.
    const double unit = double(engine_() >> 11) * kTwoToMinus53;
    const double value = lo + unit * (hi - lo);
    return value < hi ? value : lo;
}

double SystemRandom::uniformClosed(double lo, double hi) {
    const double unit = double(engine_() >> 11) * kOneOverTwo53Minus1;
    const double value = lo + unit * (hi - lo);
    return value > hi ? hi : value;
}

int SystemRandom::uniformInt(int lo, int hi) {
    std::uniform_int_distribution<int> distribution(lo, hi);
    return distribution(engine_);
}

bool SystemRandom::randomBool() {
    return (engine_() >> 63) != 0;
}

}  // namespace velmora
