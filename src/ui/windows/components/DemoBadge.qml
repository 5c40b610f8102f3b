// Says that the figures beside it are the demo's samples; shown only in a demo run.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    id: root

    objectName: "demoBadge"
    visible: App.demo
    implicitWidth: label.implicitWidth + 16
    implicitHeight: 20
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.alpha(Theme.orange, 0.16)
    border.width: 1
    border.color: Qt.alpha(Theme.orange, 0.55)

    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    Accessible.description: qsTr("The figures and the device are samples")

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: qsTr("Demo")
        color: Theme.orangeSoft
        font.family: "DM Mono"
        font.pixelSize: 10
        font.letterSpacing: 1.6
        font.capitalization: Font.AllUppercase
    }
}
