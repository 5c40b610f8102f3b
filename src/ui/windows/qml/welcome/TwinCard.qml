// The welcome's left card: a soft orange glow, the live 3D device (a drawn stand-in until its page
// has drawn) and the one-line USB status at the bottom.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import Nuvro.Twin 1.0
import QtQuick
import QtQuick.Shapes

Rectangle {
    id: root

    property string caption

    radius: 28
    color: Theme.bgCard
    clip: true

    // The glow: an ellipse 260 by 150 whose blur is a radial fade, so it costs no offscreen
    // effect pass and draws on the software renderer too. Its lower edge sits 170 above the
    // card's bottom.
    Shape {
        objectName: "twinGlow"
        readonly property real blur: 40
        width: 260 + 2 * blur
        height: width
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - 170 - 75 - height / 2
        transform: Scale {
            origin.x: 130 + 40
            origin.y: 130 + 40
            yScale: (150 + 80) / (260 + 80)
        }
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: 170
                centerY: 170
                centerRadius: 170
                focalX: 170
                focalY: 170
                GradientStop { position: 0; color: Qt.alpha(Theme.orange, 0.18) }
                GradientStop { position: 0.55; color: Qt.alpha(Theme.orange, 0.12) }
                GradientStop { position: 1; color: Qt.alpha(Theme.orange, 0) }
            }
            startX: 0
            startY: 0
            PathLine { x: 340; y: 0 }
            PathLine { x: 340; y: 340 }
            PathLine { x: 0; y: 340 }
            PathLine { x: 0; y: 0 }
        }
    }

    Item {
        objectName: "twinPlaceholder"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        Accessible.role: Accessible.Graphic
        Accessible.name: App.welcome.editionName

        TwinView {
            id: twin
            objectName: "twin"
            anchors.fill: parent
            zoom: 0.9
            amp: 0.5
            base: -0.28
            shadow: true
            opacity: live ? 1 : 0
        }

        Rectangle {
            visible: !twin.live
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 30
            width: 190
            height: 150
            radius: 42
            color: "#1c1c20"
            border.width: 1
            border.color: Theme.white7

            Rectangle {
                anchors.centerIn: parent
                width: 134
                height: 92
                radius: 22
                color: Theme.bgDeep

                Row {
                    anchors.centerIn: parent
                    spacing: 16
                    Repeater {
                        model: 2
                        Rectangle {
                            width: 14
                            height: 34
                            radius: 7
                            color: Theme.peach
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "usbCaption"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 26
        width: Math.min(implicitWidth, parent.width - 40)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: root.caption
        color: Theme.ink55
        font.family: "DM Mono"
        font.pixelSize: 11
        font.letterSpacing: 2.2
        font.capitalization: Font.AllUppercase
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
