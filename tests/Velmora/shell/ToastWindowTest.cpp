#include "Velmora/shell/ToastWindow.h"

#include <gtest/gtest.h>

#include <QQmlEngine>

#include <fstream>

#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

// A stand-in for the toast's view: its title in a row, as the real one lays it out, so that its
// natural size settles only when the row is polished.
constexpr const char* kToast = R"(
import QtQuick
Item {
    property int event: 0
    property bool translucent: true
    implicitWidth: row.implicitWidth + 8
    implicitHeight: row.implicitHeight + 8
    Row {
        id: row
        Text { text: event === 1 ? "Live" : "Looping \u2014 viewers see your clip" }
    }
}
)";

TEST(ToastWindowTest, EachToastIsSizedForItsOwnText) {
    const auto file = test::sandbox() / "ToastView.qml";
    std::ofstream(file) << kToast;
    QQmlEngine engine;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    ToastWindow fresh(engine, url);
    const QSizeF longOnly = fresh.setContent(ToastEvent::Looping);
    const QSizeF shortOnly = ToastWindow(engine, url).setContent(ToastEvent::Live);
    ASSERT_GT(longOnly.width(), shortOnly.width() + 50);

    ToastWindow reused(engine, url);
    EXPECT_EQ(reused.setContent(ToastEvent::Live), shortOnly);
    EXPECT_EQ(reused.setContent(ToastEvent::Looping), longOnly) << "not the previous toast's size";
    EXPECT_EQ(reused.setContent(ToastEvent::Live), shortOnly);
}

}  // namespace
}  // namespace velmora
