#include "Velmora/ui/look/AccessibleItem.h"

#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace velmora {
namespace {

// Tells assistive technology that the item's enabled state changed, so that a screen reader that
// keeps the states it read hears of it.
void announceEnabledChanges(QQuickItem* item) {
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        changed.focusable = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
}

// Answers for an accessible item at the first of its classes asked (the most derived), so before
// Qt Quick's own factory, which answers at QQuickItem; items that are not accessible get no
// interface, as there.
QAccessibleInterface* accessibleItemFor(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr || !QQuickItemPrivate::get(item)->isAccessible) {
        return nullptr;
    }
    announceEnabledChanges(item);
    return new AccessibleItem(item);
}

// Whether the item's own QML answers the action (an `Accessible.on<Action>Action` handler).
bool handlesItself(const QQuickItem* item, const QString& actionName) {
    const QQuickAccessibleAttached* attached = QQuickAccessibleAttached::attachedProperties(item);
    QStringList handled;
    if (attached != nullptr) {
        attached->availableActions(&handled);
    }
    return handled.contains(actionName);
}

// A click of the user's on a button: a checkable one changes its state first.
void clickButton(QQuickItem* button) {
    if (button->property("checkable").toBool()) {
        QMetaObject::invokeMethod(button, "toggle");
        QMetaObject::invokeMethod(button, "toggled");
    }
    QMetaObject::invokeMethod(button, "clicked");
}

}  // namespace

QAccessible::State AccessibleItem::state() const {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

QStringList AccessibleItem::actionNames() const {
    QStringList names = QAccessibleQuickItem::actionNames();
    if (item()->inherits("QQuickAbstractButton") &&
        !names.contains(QAccessibleActionInterface::pressAction())) {
        names.prepend(QAccessibleActionInterface::pressAction());
    }
    return names;
}

void AccessibleItem::doAction(const QString& actionName) {
    QQuickItem* button = item();
    const bool click = actionName == QAccessibleActionInterface::pressAction() ||
                       (actionName == QAccessibleActionInterface::toggleAction() &&
                        button->property("checkable").toBool());
    if (!click || !button->inherits("QQuickAbstractButton") || handlesItself(button, actionName)) {
        QAccessibleQuickItem::doAction(actionName);
        return;
    }
    if (button->isEnabled()) {
        clickButton(button);
    }
}

void AccessibleItem::install() {
    // Factories asked last are those installed first: Qt Quick's is in place once its library is.
    QAccessible::installFactory(&accessibleItemFor);
}

}  // namespace velmora
