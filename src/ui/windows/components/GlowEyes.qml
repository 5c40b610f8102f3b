// Two glowing eyes that blink by themselves at random intervals. The timer runs only while the
// eyes are visible, so a hidden window costs nothing.
pragma ComponentBehavior: Bound
import Nuvro.Theme 1.0
import QtQuick
import Qt5Compat.GraphicalEffects

Row {
    id: root

    property real eyeWidth: 5
    property real eyeHeight: 12
    property real gap: 3
    property color color: Theme.ink
    /// True from the moment the lids start to close until they start to open again.
    property bool blink: false
    /// The eyes' vertical scale: 1 open, 0.08 shut.
    property real lid: 1

    function randomDelay() {
        return 2500 + Math.random() * 2500;
    }

    spacing: gap

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("NUVRO's eyes")

    onVisibleChanged: {
        if (!visible) {
            closing.stop();
            opening.stop();
            blink = false;
            lid = 1;
            cycle.interval = randomDelay();
        }
    }

    NumberAnimation {
        id: closing
        target: root
        property: "lid"
        to: 0.08
        duration: 70
        easing.type: Easing.InQuad
    }

    NumberAnimation {
        id: opening
        target: root
        property: "lid"
        to: 1
        duration: 100
        easing.type: Easing.OutQuad
    }

    Timer {
        id: cycle
        objectName: "blinkTimer"
        running: root.visible
        interval: root.randomDelay()
        onTriggered: {
            if (root.blink) {
                root.blink = false;
                closing.stop();
                opening.start();
                interval = root.randomDelay();
            } else {
                root.blink = true;
                opening.stop();
                closing.start();
                interval = 110;
            }
            restart();
        }
    }

    Repeater {
        model: 2

        delegate: Item {
            required property int index

            objectName: index === 0 ? "leftEye" : "rightEye"
            width: root.eyeWidth
            height: root.eyeHeight
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            transform: Scale {
                origin.x: root.eyeWidth / 2
                origin.y: root.eyeHeight / 2
                yScale: root.lid
            }

            // The glow draws only on a GPU renderer.
            Glow {
                anchors.fill: eye
                source: eye
                visible: GraphicsInfo.api !== GraphicsInfo.Software
                radius: 0.6 * root.eyeWidth
                samples: 9
                color: Qt.alpha(Theme.eyeGlow, 0.5)
            }

            Rectangle {
                id: eye
                anchors.fill: parent
                radius: root.eyeWidth / 2
                color: root.color
            }
        }
    }
}
