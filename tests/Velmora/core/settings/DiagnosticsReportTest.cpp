#include "Velmora/core/settings/DiagnosticsReport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace velmora {
namespace {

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

}  // namespace
}  // namespace velmora
