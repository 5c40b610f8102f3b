// The brightness slider. It shows `App.device.brightness`, which follows the device except while
// the pointer holds the slider or a keyboard change rests; the page decides when a level is sent.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Controls.Basic
import "../../components"

Slider {
    id: root

    from: 10
    to: 255
    implicitWidth: 220
    implicitHeight: 24
    padding: 0

    // The page's value, except under the finger, where the slider's own position leads.
    Binding {
        target: root
        property: "value"
        value: App.device.brightness
        when: !root.pressed
        restoreMode: Binding.RestoreNone
    }

    onPressedChanged: App.device.holdBrightness(root.pressed)
    onMoved: App.device.dragBrightness(root.value)
    // A change without the pointer (assistive technology setting the value).
    onValueChanged: {
        if (!root.pressed && root.value !== App.device.brightness)
            App.device.changeBrightness(root.value);
    }

    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Brightness")
    // The arrows move it by five of its levels and the page sends once they rest, as for
    // assistive technology (the control's own keys would move it by a tenth of a level).
    Keys.onLeftPressed: App.device.nudgeBrightness(-5)
    Keys.onDownPressed: App.device.nudgeBrightness(-5)
    Keys.onRightPressed: App.device.nudgeBrightness(5)
    Keys.onUpPressed: App.device.nudgeBrightness(5)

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
