/*
 * Checks Motion's animation constants and its reduceMotion flag. The spring test samples the
 * configured easing curve once per millisecond over springDuration and compares its peak and peak
 * time with a damped spring's closed forms. The ease test checks durations and each curve's value
 * at the midpoint. The desktop tests run Motion against a fake settings portal: reduceMotion is
 * the inverse of the desktop's animation setting, and stays false when no answer comes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEasingCurve>
#include <QSignalSpy>
#include <cmath>
#include <numbers>

#include "Velmora/ui/look/Motion.h"
#include "tests/Velmora/support/FakeSettingsPortal.h"
#include "tests/support/TestFacilities.h"

namespace velmora {
namespace {

// The spring (response 0.3 s, damping fraction 0.8) overshoots by 1.5 % and peaks after 0.25 s;
// its stand-in curve has to do the same.
TEST(MotionTest, TheSpringCurveOvershootsAndPeaksLikeTheSpring) {
    const double response = 0.3;
    const double damping = 0.8;
    // The natural frequency is w0 = 2π/0.3 ≈ 20.94 rad/s; the damped one is wd = w0·√(1−0.64) =
    // w0·0.6 ≈ 12.57 rad/s.
    const double w0 = 2 * std::numbers::pi / response;
    const double wd = w0 * std::sqrt(1 - damping * damping);
    // exp(−π·0.8/0.6) = exp(−4.19) ≈ 0.0152, and the peak comes at π/wd ≈ 0.25 s, i.e. 250 ms.
    const double springOvershoot =
        std::exp(-std::numbers::pi * damping / std::sqrt(1 - damping * damping));
    const double springPeakMs = std::numbers::pi / wd * 1000;

    const Motion motion;
    // The easing type is stored as an int and cast back. The overshoot setting matters only for
    // curve types that use it.
    QEasingCurve curve(static_cast<QEasingCurve::Type>(motion.springEasing));
    curve.setOvershoot(motion.springOvershoot);
    double peak = 0;
    int peakMs = 0;
    // One sample per millisecond. The strict comparison keeps the earliest of equal maxima, and
    // the 10 ms tolerance absorbs the sampling.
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
    // The curve must still end exactly at 1.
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

class MotionDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!portal_.started()) {
            if (test::inCi()) {
                FAIL() << "dbus-daemon is not available";
            }
            GTEST_SKIP() << "dbus-daemon is not available";
        }
    }

    // A Read of our own, answered after the one Motion sent; then the answers reach Motion.
    void roundTrip() {
        // Asks for the same key from the same service. Replies on one connection come back in
        // order, so by the time this one is answered, Motion's earlier Read has been answered too.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        call << kInterface << kAnimations;
        // Asynchronous: the fake portal answers on this thread.
        QDBusPendingCallWatcher ours(portal_.client().asyncCall(call));
        QSignalSpy answered(&ours, &QDBusPendingCallWatcher::finished);
        ASSERT_TRUE(answered.wait(5000));
        // Delivers Motion's queued reply even when it emits nothing, which a signal wait could not
        // catch.
        QCoreApplication::processEvents();
    }

    inline static const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
    inline static const QString kAnimations = QStringLiteral("enable-animations");
    test::FakeSettingsPortal portal_;
};

TEST_F(MotionDesktopTest, ReduceMotionFollowsTheDesktopAnimationSetting) {
    // Stored before publishing, so Motion's first Read returns animations off and reduceMotion
    // becomes true.
    portal_.set(kInterface, kAnimations, false);
    ASSERT_TRUE(portal_.publish());
    Motion motion(portal_.client());
    QSignalSpy changed(&motion, &Motion::reduceMotionChanged);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(motion.reduceMotion());

    ASSERT_TRUE(portal_.announce(kInterface, kAnimations, true));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(motion.reduceMotion());

    // Another setting, even of the same name elsewhere, changes nothing.
    ASSERT_TRUE(portal_.announce(QStringLiteral("org.freedesktop.appearance"), kAnimations, false));
    ASSERT_TRUE(portal_.announce(kInterface, QStringLiteral("gtk-theme"), false));
    // Only this announcement changes the value; a count of 3 shows that the two before it emitted
    // nothing.
    ASSERT_TRUE(portal_.announce(kInterface, kAnimations, false));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(motion.reduceMotion());
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(MotionDesktopTest, WithoutAnAnswerMotionStaysOn) {
    // No portal at all, then a portal that does not know the setting.
    {
        // With no portal published, the Read fails and reduceMotion keeps its false default.
        Motion motion(portal_.client());
        roundTrip();
        EXPECT_FALSE(motion.reduceMotion());
    }
    ASSERT_TRUE(portal_.publish());
    Motion motion(portal_.client());
    roundTrip();
    // The portal saw Motion's Read and roundTrip's own, but nothing from the first block, which
    // had no portal. It has no value for the key, so the answer changes nothing.
    EXPECT_EQ(portal_.reads(), 2);
    EXPECT_FALSE(motion.reduceMotion());
}

}  // namespace
}  // namespace velmora
