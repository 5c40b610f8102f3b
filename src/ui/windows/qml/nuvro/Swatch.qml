// A case-colour button: a 22-point circle in the colour, 3 points of space, then a ring that is
// orange while this colour is the current one. Emits `chosen` from the mouse, the keyboard and
// the accessibility press action.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Controls
import "../../components"

Item {
    id: root

    /// The colour's raw value ("terracotta", "ember", "graphite").
    property string colorValue
    property bool selected: false
    /// The colour for people ("Terracotta"): the tooltip and the accessible name.
    property string colorName
    property color fill
    readonly property color ringColor: selected ? Theme.orangeSoft : "transparent"

    signal chosen()

    function activate() {
        if (root.enabled)
            root.chosen();
    }

    implicitWidth: 22 + 2 * 3 + 2 * 1.5
    implicitHeight: implicitWidth
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: root.colorName
    Accessible.checkable: true
    Accessible.checked: root.selected
    Accessible.focusable: true
    Accessible.onPressAction: root.activate()

    Keys.onSpacePressed: root.activate()
    Keys.onReturnPressed: root.activate()
    Keys.onEnterPressed: root.activate()

    FocusRing {}

    Rectangle {
        objectName: "swatchRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: root.ringColor
    }

    Rectangle {
        objectName: "swatchFill"
        anchors.centerIn: parent
        width: 22
        height: 22
        radius: 11
        color: root.fill
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activate()
    }

    ToolTip.text: root.colorName
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
}
