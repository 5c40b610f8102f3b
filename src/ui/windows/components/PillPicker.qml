// A segmented choice over `options` ([{value, label}]). `selection` is the chosen value, which a
// page binds to its model; choosing only asks, by emitting `picked(value)`, and the page stores
// it.
pragma ComponentBehavior: Bound
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    id: root

    property var options: []
    property var selection
    property string accessibleName

    signal picked(var value)

    function choose(value) {
        root.picked(value);
    }

    // The arrows move the choice, as in any group of radio buttons: one Tab stop for the group.
    function step(by) {
        if (!root.enabled || root.options.length === 0)
            return;
        let at = root.options.findIndex(o => o.value === root.selection);
        at = at < 0 ? 0 : Math.max(0, Math.min(root.options.length - 1, at + by));
        if (root.options[at].value !== root.selection)
            root.choose(root.options[at].value);
    }

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.wash
    border.width: 1
    border.color: Theme.line

    activeFocusOnTab: true
    Accessible.role: Accessible.Grouping
    Accessible.name: root.accessibleName
    Accessible.focusable: true

    Keys.onLeftPressed: root.step(-1)
    Keys.onUpPressed: root.step(-1)
    Keys.onRightPressed: root.step(1)
    Keys.onDownPressed: root.step(1)

    FocusRing {}

    Row {
        id: row
        x: 3
        y: 3
        spacing: 4

        Repeater {
            model: root.options

            delegate: Rectangle {
                id: option

                required property var modelData
                required property int index
                readonly property bool selected: root.selection === modelData.value

                objectName: "option_" + modelData.value
                implicitWidth: optionLabel.implicitWidth + 28
                implicitHeight: 30
                radius: height / 2
                color: selected ? Theme.orange : "transparent"
                Behavior on color {
                    ColorAnimation { duration: 150; easing.type: Easing.OutQuad }
                }

                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: root.choose(modelData.value)
                Accessible.onToggleAction: root.choose(modelData.value)

                Text {
                    id: optionLabel
                    objectName: "optionLabel"
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: option.modelData.label
                    color: option.selected ? Theme.onOrange : Theme.ink70
                    font.family: "Inter"
                    font.weight: option.selected ? Font.Medium : Font.Normal
                    font.pixelSize: 13
                    Accessible.ignored: true
                    Behavior on color {
                        ColorAnimation { duration: 150; easing.type: Easing.OutQuad }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.choose(option.modelData.value)
                }
            }
        }
    }
}
