// A step's 26-point badge: an orange disc with a check mark once the step is done, else a ring
// with the step's number, orange while the step is the one to do next.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Shapes

Item {
    id: root

    property int number
    property bool done
    property bool active

    implicitWidth: 26
    implicitHeight: 26
    Accessible.role: Accessible.Graphic
    // Named by the number it shows, or "Done".
    Accessible.name: root.done ? qsTr("Done") : root.number.toString()
    Accessible.description: qsTr("Step %1").arg(root.number)

    Rectangle {
        objectName: "badgeRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: root.active ? Qt.alpha(Theme.orangeSoft, 0.6) : Qt.alpha(Theme.ink, 0.25)
        opacity: root.done ? 0 : 1
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }
    }

    Text {
        objectName: "badgeNumber"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !root.done
        text: root.number
        color: root.active ? Theme.orangeSoft : Qt.alpha(Theme.ink, 0.6)
        font.family: "DM Mono"
        font.pixelSize: 12
        Accessible.ignored: true
    }

    Rectangle {
        objectName: "badgeDisc"
        anchors.fill: parent
        radius: width / 2
        color: Theme.orange
        opacity: root.done ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }

        // Drawn rather than typed: no bundled font is sure to carry a bold check mark.
        Shape {
            objectName: "badgeCheck"
            anchors.centerIn: parent
            width: 11
            height: 9
            ShapePath {
                strokeColor: Theme.onOrange
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 1
                startY: 4.8
                PathLine { x: 4.2; y: 8 }
                PathLine { x: 10; y: 1 }
            }
        }
    }
}
