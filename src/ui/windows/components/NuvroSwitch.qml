// An on/off switch showing `isOn`, which a page binds to its model. Flipping only asks: it emits
// `toggled(on)` with the wished state, the page stores it and the binding shows what the model
// kept. `label` says what it switches (its row's title): screen readers announce it, with "On"
// or "Off" as the state.
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    id: root

    property bool isOn: false
    property string label

    signal toggled(bool on)

    function flip() {
        if (!root.enabled)
            return;
        root.toggled(!root.isOn);
    }

    implicitWidth: 46
    implicitHeight: 28
    radius: height / 2
    color: isOn ? Theme.orange : Theme.white12
    activeFocusOnTab: true
    Behavior on color {
        ColorAnimation { duration: 250; easing.type: Easing.OutCubic }
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: label.length > 0 ? label : (isOn ? qsTr("On") : qsTr("Off"))
    Accessible.description: isOn ? qsTr("On") : qsTr("Off")
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.focusable: true
    Accessible.onToggleAction: root.flip()
    Accessible.onPressAction: root.flip()

    Keys.onSpacePressed: root.flip()
    Keys.onReturnPressed: root.flip()
    Keys.onEnterPressed: root.flip()

    FocusRing {}

    Rectangle {
        id: knob
        objectName: "switchKnob"
        width: 22
        height: 22
        radius: 11
        y: 3
        x: root.isOn ? root.width - width - 3 : 3
        color: root.isOn ? Theme.knobOn : Theme.ink
        // A short, lightly damped slide, close to a spring without its overshoot.
        Behavior on x {
            NumberAnimation { duration: 250; easing.type: Easing.OutBack; easing.overshoot: 0.8 }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.flip()
    }
}
