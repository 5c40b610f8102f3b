// A thin gauge of `pct` percent: clamped to 0..100, and empty for anything that is not a
// non-negative number (absent, null, NaN, negative).
import Nuvro.Theme 1.0
import QtQuick

Item {
    id: root

    property var pct
    property color color: Theme.orange
    /// What a screen reader says for the bar (the page passes the formatted figure).
    property string label
    readonly property real p: (typeof pct === "number" && pct >= 0) ? Math.min(pct, 100) : 0
    // Follows `p` with an ease, so a new figure slides in while a new width applies at once.
    property real shownP: p
    Behavior on shownP {
        NumberAnimation { duration: 600; easing.type: Easing.OutQuad }
    }
    // The accessible value interface reads these three.
    readonly property real value: p
    readonly property real minimumValue: 0
    readonly property real maximumValue: 100

    implicitHeight: 4
    height: 4

    Accessible.role: Accessible.ProgressBar
    Accessible.name: root.label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.line
    }

    Rectangle {
        objectName: "usageFill"
        height: parent.height
        width: root.width * root.shownP / 100
        radius: height / 2
        color: root.color
        visible: width > 0
    }
}
