/*
 * Checks the six-line text a DiagnosticsReport builds from its fields: version and build, system,
 * extension status, whether the virtual camera is visible, the activated and bundled engine
 * versions, and the last engine heartbeat. One test fills every field. One leaves most fields
 * unset to check the placeholders. One feeds heartbeat times that no date in the text can show.
 */
#include "Velmora/core/settings/DiagnosticsReport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>
#include <string>

namespace velmora {
namespace {

// With every field set, the lines are joined by '\n' and the last line has none after it, so a
// split gives exactly six parts. The heartbeat's fractional .75 second does not show in the time.
TEST(DiagnosticsReport, SixLinesWithoutATrailingLineFeed) {
    DiagnosticsReport report;
    report.shortVersion = "1.4";
    report.build = "30";
    report.system = "Debian GNU/Linux 12 (bookworm); kernel 6.1.0-18-amd64";
    report.statusLabel = QStringLiteral("Installed");
    report.virtualCameraVisible = true;
    report.activatedVersion = "41";
    report.bundledVersion = "42";
    report.heartbeat = DiagnosticsReport::Heartbeat{"41", 1765717200.75};
    EXPECT_EQ(report.text(),
              QStringLiteral("Velmora 1.4 (30) · Direct edition\n"
                             "System: Debian GNU/Linux 12 (bookworm); kernel 6.1.0-18-amd64\n"
                             "Extension status: Installed\n"
                             "Virtual camera visible: yes\n"
                             "Engine activated: 41 · bundled: 42\n"
                             "Engine heartbeat: 41 at 2025-12-14 13:00:00 +0000"));
}

// An unset version and build read as '?' and an unset camera flag as 'no'. A missing activated
// version reads as 'none' and a missing heartbeat as 'never', and the line count stays six.
TEST(DiagnosticsReport, AbsentValuesReadAsQuestionMarkNoneAndNever) {
    DiagnosticsReport report;
    report.system = "Linux";
    report.statusLabel = QStringLiteral("Not installed");
    report.bundledVersion = "42";
    const QStringList lines = report.text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Velmora ? (?) · Direct edition"));
    EXPECT_EQ(lines[3], QStringLiteral("Virtual camera visible: no"));
    EXPECT_EQ(lines[4], QStringLiteral("Engine activated: none · bundled: 42"));
    EXPECT_EQ(lines[5], QStringLiteral("Engine heartbeat: never"));
}

// The beat's time comes from a file another process writes: whatever it holds, the line shows a
// date within what the text can say.
TEST(DiagnosticsReport, AHeartbeatTimeOutOfRangeShowsTheNearestDate) {
    // The cases are huge positive, huge negative and NaN times. The first two clamp to the last
    // and first second a four-digit year can write, and NaN shows as the epoch.
    const struct {
        double at;
        const char* shown;
    } cases[] = {
        {1e300, "9999-12-31 23:59:59"},
        {9.3e18, "9999-12-31 23:59:59"},
        {-1e300, "0001-01-01 00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "1970-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        DiagnosticsReport report;
        report.heartbeat = DiagnosticsReport::Heartbeat{"41", c.at};
        // value(5) gives an empty string instead of failing when the text is short, so a missing
        // line shows up as a mismatch. The streamed c.at names the failing case.
        EXPECT_EQ(report.text().split(QLatin1Char('\n')).value(5).toStdString(),
                  std::string("Engine heartbeat: 41 at ") + c.shown + " +0000")
            << c.at;
    }
}

}  // namespace
}  // namespace velmora
