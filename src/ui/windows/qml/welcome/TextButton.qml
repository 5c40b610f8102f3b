// A bare text button in the accent colour ("Skip for now"). Emits `clicked` from the mouse, the
// keyboard and the accessibility press action alike.
import Nuvro.Theme 1.0
import QtQuick
import "../../components"

Item {
    id: root

    property string text

    signal clicked()

    implicitWidth: label.implicitWidth + 8
    implicitHeight: 36
    activeFocusOnTab: true
    opacity: area.pressed ? 0.7 : 1.0

    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.focusable: true
    Accessible.focused: root.activeFocus
    Accessible.onPressAction: root.clicked()

    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    FocusRing {
        cornerRadius: 6
    }

    Text {
        id: label
        objectName: "textButtonLabel"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.text
        color: Theme.orangeSoft
        font.family: "Inter"
        font.pixelSize: 13
        font.underline: area.containsMouse
        Accessible.ignored: true
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
