// The device's battery as a small gauge and its charge. `battery` is the model's badge
// {fill, text, tone, charging, full}.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Shapes

Row {
    id: root

    property var battery

    readonly property real pct: battery ? battery.fill : 0
    readonly property bool charging: !!battery && battery.charging
    readonly property bool full: !!battery && battery.full
    readonly property color tint: Theme.toneColor(battery ? battery.tone : "normal")
    readonly property color frame: Qt.alpha(Theme.ink, 0.55)

    spacing: 6

    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Battery %1").arg(chargeText.text)
        + (charging ? qsTr(", charging") : full ? qsTr(", full") : "")

    Item {
        objectName: "batteryBody"
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 11

        Rectangle {
            width: 17
            height: 11
            radius: 2.5
            color: "transparent"
            border.width: 1
            border.color: root.frame
        }

        Rectangle {
            objectName: "batteryFill"
            x: 2
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(root.pct * 13 / 100, 1.5)
            height: 7
            radius: 1.5
            color: root.tint
        }

        // The charging bolt, centred over the body.
        Shape {
            objectName: "batteryBolt"
            visible: root.charging
            x: (17 - 5) / 2
            y: (11 - 8) / 2
            width: 5
            height: 8
            ShapePath {
                strokeWidth: -1
                fillColor: Theme.bgDeep
                startX: 3.2
                startY: 0
                PathLine { x: 0; y: 4.6 }
                PathLine { x: 2.3; y: 4.6 }
                PathLine { x: 1.8; y: 8 }
                PathLine { x: 5; y: 3.3 }
                PathLine { x: 2.7; y: 3.3 }
                PathLine { x: 3.2; y: 0 }
            }
        }

        // The terminal nub, one point right of the outline.
        Rectangle {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 2
            height: 4
            radius: 1
            color: root.frame
        }
    }

    Text {
        id: chargeText
        objectName: "batteryText"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: root.battery ? root.battery.text : ""
        color: root.tint
        font.family: "DM Mono"
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
