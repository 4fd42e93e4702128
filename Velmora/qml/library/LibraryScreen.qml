import QtQuick
import Velmora

// The library screen.
EmptyScreen {
}
