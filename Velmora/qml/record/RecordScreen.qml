import QtQuick
import Velmora

// The record screen.
EmptyScreen {
}
