import QtQuick
import Velmora

// The home screen.
EmptyScreen {
}
