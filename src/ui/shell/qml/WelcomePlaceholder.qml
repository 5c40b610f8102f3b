// Before QtQuick, whose own Palette type would hide the app's palette otherwise.
import Nuvro.Theme 1.0
import QtQuick

// Stands in for the first-run guide: says hello and closes.
Rectangle {
    objectName: "welcomePlaceholder"
    color: Palette.bgDeep

    Column {
        anchors.centerIn: parent
        spacing: 18

        Text {
            objectName: "welcomeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Welcome to NUVRO"
            color: Palette.ink
            font.family: "Inter Tight"
            font.weight: Font.Light
            font.pixelSize: 38
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "NUVRO Link lives in your tray. Click its eyes to see your usage."
            color: Palette.ink55
            font.family: "Inter"
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: done
            objectName: "welcomeDone"
            anchors.horizontalCenter: parent.horizontalCenter
            width: doneLabel.implicitWidth + 36
            height: 34
            radius: 17
            color: Palette.orange
            Accessible.role: Accessible.Button
            Accessible.name: doneLabel.text
            Accessible.onPressAction: Window.window.close()

            Text {
                id: doneLabel
                anchors.centerIn: parent
                text: "Done"
                color: Palette.onOrange
                font.family: "Inter"
                font.weight: Font.Medium
                font.pixelSize: 14
            }

            MouseArea {
                anchors.fill: parent
                onClicked: Window.window.close()
            }
        }
    }
}
