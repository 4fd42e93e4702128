import QtQuick
import Velmora

// The material behind the panel and the toasts. Linux windows cannot blur what lies behind
// them, so the material is the surface colour: slightly see-through where a compositor blends
// the window (`translucent`), opaque where none does, since unblended alpha comes out dark.
Rectangle {
    property bool translucent: true

    color: Colors.alpha(Colors.surface, translucent ? 0.72 : 1.0)
}
