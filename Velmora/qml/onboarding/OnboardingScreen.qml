import QtQuick
import Velmora

// The onboarding screen.
EmptyScreen {
}
