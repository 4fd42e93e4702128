#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>

#include "VelmoraShared/RandomSource.h"

namespace velmora::test {

// A RandomSource that plays back a script of expected draws. Each draw must match the next entry
// in kind and range, so a test pins down the exact order and presence of draws: an unexpected or
// mismatched draw, or an entry left unplayed when the source is destroyed, fails the test.
//
//     auto rng = std::make_shared<ScriptedRandom>();
//     rng->uniform(0.001).integer(20, 8, 42);   // a roll that starts a freeze of 20 ticks
class ScriptedRandom final : public RandomSource {
public:
    enum class Kind { Uniform, UniformClosed, Integer, Boolean };

    ScriptedRandom() = default;
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;
    ~ScriptedRandom() override {
        if (!script_.empty()) {
            ADD_FAILURE() << script_.size() << " scripted draw(s) never made; next expected: "
                          << describe(script_.front());
        }
    }

    // Expects a half-open draw over [lo, hi) and answers value.
    ScriptedRandom& uniform(double value, double lo = 0.0, double hi = 1.0) {
        script_.push_back(Entry{Kind::Uniform, lo, hi, value});
        return *this;
    }
    // Expects a closed draw over [lo, hi] and answers value.
    ScriptedRandom& uniformClosed(double value, double lo, double hi) {
        script_.push_back(Entry{Kind::UniformClosed, lo, hi, value});
        return *this;
    }
    // Expects an integer draw over [lo, hi] and answers value.
    ScriptedRandom& integer(int value, int lo, int hi) {
        script_.push_back(Entry{Kind::Integer, double(lo), double(hi), double(value)});
        return *this;
    }
    // Expects a coin toss and answers value.
    ScriptedRandom& boolean(bool value) {
        script_.push_back(Entry{Kind::Boolean, 0.0, 0.0, value ? 1.0 : 0.0});
        return *this;
    }

    [[nodiscard]] std::size_t remaining() const { return script_.size(); }
    // Every draw made so far, including unexpected ones.
    [[nodiscard]] std::size_t drawsMade() const { return drawsMade_; }

    double uniform(double lo, double hi) override { return play(Kind::Uniform, lo, hi); }
    double uniformClosed(double lo, double hi) override {
        return play(Kind::UniformClosed, lo, hi);
    }
    int uniformInt(int lo, int hi) override {
        return static_cast<int>(play(Kind::Integer, double(lo), double(hi)));
    }
    bool randomBool() override { return play(Kind::Boolean, 0.0, 0.0) != 0.0; }

private:
    struct Entry {
        Kind kind;
        double lo;
        double hi;
        double value;
    };

    static std::string describe(const Entry& entry) {
        static constexpr const char* kNames[] = {"uniform", "uniformClosed", "integer", "bool"};
        return std::string(kNames[static_cast<int>(entry.kind)]) + "(" + std::to_string(entry.lo) +
               ", " + std::to_string(entry.hi) + ")";
    }

    double play(Kind kind, double lo, double hi) {
        ++drawsMade_;
        const Entry made{kind, lo, hi, 0.0};
        if (script_.empty()) {
            ADD_FAILURE() << "unexpected draw #" << drawsMade_ << ": " << describe(made);
            // The upper end makes no random event start, so one stray draw does not cascade.
            return kind == Kind::Boolean ? 0.0 : (kind == Kind::Uniform ? 0.999999 : hi);
        }
        const Entry expected = script_.front();
        script_.pop_front();
        if (expected.kind != kind || expected.lo != lo || expected.hi != hi) {
            ADD_FAILURE() << "draw #" << drawsMade_ << " was " << describe(made) << ", expected "
                          << describe(expected);
        }
        return expected.value;
    }

    std::deque<Entry> script_;
    std::size_t drawsMade_ = 0;
};

}  // namespace velmora::test
