// The ring around a control that has the keyboard focus, so a keyboard user sees where Tab went.
// Give it the control's corner radius; it draws just outside its parent while `shown` (the
// parent's focus, unless a part such as a slider's handle rings for the whole control).
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    property real cornerRadius: parent ? parent.height / 2 : 0
    property bool shown: parent ? parent.activeFocus : false

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -4
    radius: cornerRadius + 4
    color: "transparent"
    border.width: 2
    border.color: Theme.ink
    visible: shown
    Accessible.ignored: true
}
