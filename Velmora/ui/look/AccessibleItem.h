#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

namespace velmora {

// What assistive technology sees of a Qt Quick item: Qt Quick's own description of it, with what
// this Qt leaves out.
// - A disabled item (its own `enabled` false, or an ancestor's) is reported disabled and not
//   focusable, and every change of that is announced; Qt reports it enabled, so a screen reader
//   offered the footer's button while a pending install held it.
// - A button answers the Press action (and a checkable one Toggle) as a click does, unless it
//   handles the action itself (`Accessible.onPressAction`); Qt offers the action but does nothing,
//   and offers none at all for a button in another role (a menu's item).
// Main thread only, as every Qt Quick item.
class AccessibleItem final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // Makes every accessible Qt Quick item of the process one of these from now on. Call before the
    // first item is asked for; more calls change nothing.
    static void install();
};

}  // namespace velmora
