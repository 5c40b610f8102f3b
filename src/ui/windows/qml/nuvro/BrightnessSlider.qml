// The brightness slider. It shows the page's own `bright`, which follows the device's reported
// brightness except while the user drags, so a status reply never moves the handle under the
// finger. A drag commits once, on release; a change made without the pointer (keys, assistive
// technology setting the value) commits once it has rested a moment.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Controls.Basic
import "../../components"

Slider {
    id: root

    /// The device's brightness as last reported; null or undefined without a status.
    property var reported
    /// What the slider starts from without a report.
    property real fallback: 146
    /// The value shown and committed.
    property real bright: fallback
    readonly property bool editingBright: pressed
    // True while `bright` follows the report, so the value that results is not a user change.
    property bool following: false

    /// The level to send, truncated toward zero.
    signal committed(int level)

    function follow(level) {
        root.following = true;
        root.bright = level;
        root.following = false;
    }

    function commit() {
        settleTimer.stop();
        if (!root.enabled)
            return;
        root.committed(Math.trunc(root.bright));
    }

    from: 10
    to: 255
    value: bright
    implicitWidth: 220
    implicitHeight: 24
    padding: 0

    Component.onCompleted: {
        if (root.reported !== null && root.reported !== undefined)
            root.follow(root.reported);
    }
    onReportedChanged: {
        if (!root.editingBright && root.reported !== null && root.reported !== undefined)
            root.follow(root.reported);
    }
    onMoved: root.bright = root.value
    onValueChanged: {
        if (root.following || root.pressed || root.value === root.bright)
            return;
        // Assistive technology can set the value of a disabled slider; it springs back.
        if (!root.enabled) {
            root.value = Qt.binding(() => root.bright);
            return;
        }
        root.bright = root.value;
        settleTimer.restart();
    }
    onPressedChanged: {
        if (!root.pressed)
            root.commit();
    }

    // A keyboard or accessibility change has no release; it commits once it stops changing.
    Timer {
        id: settleTimer
        objectName: "brightnessSettle"
        interval: 400
        repeat: false
        onTriggered: {
            if (!root.pressed)
                root.commit();
        }
    }

    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Brightness")
    // The arrows move it by five of its levels and commit once they rest, as assistive
    // technology does (the control's own keys would move it by a tenth of a level and commit at
    // every release).
    function nudge(by) {
        root.value = Math.max(root.from, Math.min(root.to, root.bright + by));
    }
    Keys.onLeftPressed: root.nudge(-5)
    Keys.onDownPressed: root.nudge(-5)
    Keys.onRightPressed: root.nudge(5)
    Keys.onUpPressed: root.nudge(5)

    background: Item {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: root.availableWidth
        height: 4

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Theme.white12
        }

        Rectangle {
            objectName: "brightnessFill"
            width: root.handle.x + root.handle.width / 2 - root.leftPadding
            height: parent.height
            radius: 2
            color: Theme.orange
        }
    }

    handle: Rectangle {
        objectName: "brightnessHandle"
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: 18
        height: 18
        radius: 9
        color: root.pressed ? Theme.peach : Theme.knobOn
        border.width: 1
        border.color: Theme.lineStrong

        FocusRing {
            shown: root.activeFocus
        }
    }
}
