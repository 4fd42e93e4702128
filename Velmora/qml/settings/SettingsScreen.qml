import QtQuick
import Velmora

// The settings screen.
EmptyScreen {
}
