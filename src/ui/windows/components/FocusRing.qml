// The ring around a control that has the keyboard focus, so a keyboard user sees where Tab went.
// Give it the control's corner radius; it draws just outside the control and only with focus.
// Before QtQuick, whose own Palette type would hide the app's palette otherwise.
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    property real cornerRadius: parent ? parent.height / 2 : 0

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -4
    radius: cornerRadius + 4
    color: "transparent"
    border.width: 2
    border.color: Palette.ink
    visible: parent ? parent.activeFocus : false
    Accessible.ignored: true
}
