import QtQuick

// The place of a screen that is not built yet: nothing drawn, no natural height, so the panel
// keeps the size its route gives it.
Item {
    implicitWidth: 400
    implicitHeight: 0
}
