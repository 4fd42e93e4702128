#include <gtest/gtest.h>

#include <QEasingCurve>
#include <cmath>
#include <numbers>

#include "Velmora/ui/look/Motion.h"

namespace velmora {
namespace {

// The spring (response 0.3 s, damping fraction 0.8) overshoots by 1.5 % and peaks after 0.25 s;
// its stand-in curve has to do the same.
TEST(MotionTest, TheSpringCurveOvershootsAndPeaksLikeTheSpring) {
    const double response = 0.3;
    const double damping = 0.8;
    const double w0 = 2 * std::numbers::pi / response;
    const double wd = w0 * std::sqrt(1 - damping * damping);
    const double springOvershoot =
        std::exp(-std::numbers::pi * damping / std::sqrt(1 - damping * damping));
    const double springPeakMs = std::numbers::pi / wd * 1000;

    const Motion motion;
    QEasingCurve curve(static_cast<QEasingCurve::Type>(motion.springEasing));
    curve.setOvershoot(motion.springOvershoot);
    double peak = 0;
    int peakMs = 0;
    for (int ms = 0; ms <= motion.springDuration; ++ms) {
        const double value =
            curve.valueForProgress(static_cast<double>(ms) / motion.springDuration);
        if (value > peak) {
            peak = value;
            peakMs = ms;
        }
    }
    EXPECT_NEAR(peak - 1, springOvershoot, 0.002);
    EXPECT_NEAR(peakMs, springPeakMs, 10);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
}

TEST(MotionTest, TheEasesHaveTheirDurationsAndDirections) {
    const Motion motion;
    EXPECT_EQ(motion.easeOutDuration, 220);
    EXPECT_EQ(motion.easeInDuration, 180);
    EXPECT_EQ(motion.easeInOutDuration, 300);
    // Ease-out is fast first, ease-in slow first, ease-in-out symmetric.
    EXPECT_GT(
        QEasingCurve(static_cast<QEasingCurve::Type>(motion.easeOutEasing)).valueForProgress(0.5),
        0.5);
    EXPECT_LT(
        QEasingCurve(static_cast<QEasingCurve::Type>(motion.easeInEasing)).valueForProgress(0.5),
        0.5);
    EXPECT_DOUBLE_EQ(
        QEasingCurve(static_cast<QEasingCurve::Type>(motion.easeInOutEasing)).valueForProgress(0.5),
        0.5);
}

}  // namespace
}  // namespace velmora
