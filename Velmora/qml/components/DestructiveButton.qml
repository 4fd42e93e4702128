import QtQuick
import Velmora

// An action that removes or deletes for good: a secondary button in the danger tint.
SecondaryButton {
    tint: Colors.danger
    textTint: Colors.dangerInk
}
