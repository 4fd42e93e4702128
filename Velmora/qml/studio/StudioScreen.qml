import QtQuick
import Velmora

// The studio screen.
EmptyScreen {
}
