// The app's button: a capsule labelled with `text`, in one of three kinds ("orange" filled with
// the accent, "ghost" washed and outlined, "quiet" bare until hovered). Emits `clicked` from the
// mouse, the keyboard and the accessibility press action alike, and never while disabled.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

Item {
    id: root

    property string text
    property string kind: "ghost"
    property string tooltip
    /// Overrides the kind's text colour (the popover's quiet Quit button).
    property color textColor: kind === "orange" ? Theme.onOrange : Theme.ink
    readonly property bool hover: area.containsMouse
    readonly property bool pressed: area.pressed
    readonly property real horizontalPadding: kind === "quiet" ? 12 : 18

    signal clicked()

    function activate() {
        if (root.enabled)
            root.clicked();
    }

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: 34
    opacity: enabled ? 1.0 : 0.45
    scale: area.pressed ? 0.97 : 1.0
    activeFocusOnTab: true

    Behavior on scale {
        NumberAnimation { duration: 100; easing.type: Easing.OutQuad }
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.description: root.tooltip
    Accessible.focusable: true
    Accessible.onPressAction: root.activate()

    Keys.onSpacePressed: root.activate()
    Keys.onReturnPressed: root.activate()
    Keys.onEnterPressed: root.activate()

    FocusRing {}

    // The glow under the orange pill; effects draw nothing on the software renderer, so it is
    // left out there rather than costing an offscreen pass. It is made once the pill is in a
    // window: an effect's first shader makes a graphics context to learn the driver's limits,
    // which would load the driver into an app whose windows were never shown.
    Loader {
        id: shadow

        // Eased here and handed to the shadow, so a shadow made later starts at the pill's colour.
        property color tint: Qt.alpha(Theme.orange, root.hover ? 0.5 : 0.35)
        Behavior on tint {
            ColorAnimation { duration: 150; easing.type: Easing.OutQuad }
        }

        anchors.fill: capsule
        active: root.kind === "orange" && root.Window.window !== null
                && GraphicsInfo.api !== GraphicsInfo.Software
        sourceComponent: DropShadow {
            horizontalOffset: 0
            verticalOffset: 8
            radius: 12
            samples: 25
        }
        Binding { target: shadow.item; property: "source"; value: capsule }
        Binding { target: shadow.item; property: "color"; value: shadow.tint }
    }

    Rectangle {
        id: capsule
        objectName: "pillCapsule"
        anchors.fill: parent
        radius: height / 2
        color: {
            switch (root.kind) {
            case "orange":
                return root.hover ? Theme.orangeHover : Theme.orange;
            case "quiet":
                return root.hover ? Theme.white7 : "transparent";
            default:
                return root.hover ? Theme.white11 : Theme.wash;
            }
        }
        border.width: root.kind === "ghost" ? 1 : 0
        border.color: Theme.lineStrong
        Behavior on color {
            ColorAnimation { duration: 150; easing.type: Easing.OutQuad }
        }
    }

    Text {
        id: label
        objectName: "pillLabel"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.text
        color: root.textColor
        font.family: "Inter"
        font.weight: Font.Medium
        font.pixelSize: 14
        Accessible.ignored: true
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activate()
    }

    ToolTip.text: root.tooltip
    ToolTip.visible: root.tooltip.length > 0 && root.hover
    ToolTip.delay: 600
}
