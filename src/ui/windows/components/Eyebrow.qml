// A small upper-case label led by a square marker; sized from `size` so one control serves the
// page titles (12) and the quieter section labels (11).
import Nuvro.Theme 1.0
import QtQuick

Row {
    id: root

    property string text
    property color color: Theme.orangeSoft
    property real size: 12

    spacing: 12

    Rectangle {
        objectName: "eyebrowMarker"
        anchors.verticalCenter: parent.verticalCenter
        width: 0.75 * root.size
        height: width
        color: root.color
    }

    Text {
        objectName: "eyebrowText"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        color: root.color
        font.family: "DM Mono"
        font.pixelSize: root.size
        font.letterSpacing: 0.18 * root.size
        font.capitalization: Font.AllUppercase
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
