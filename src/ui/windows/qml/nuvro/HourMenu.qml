// A pop-up menu button for an hour of the day: the face reads e.g. "07:00" and the menu lists
// `hours` (the texts of 00 to 23). Choosing emits `chosen(hour)`.
pragma ComponentBehavior: Bound
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Controls.Basic
import "../../components"

Rectangle {
    id: root

    property int hour: 0
    property string hourText
    /// What the menu sets, for screen readers ("Night starts").
    property string description
    /// Prefix of the entries' object names; entry h is `<prefix><h>`.
    property string entryPrefix: "hour_"
    /// The entries' texts, hour 0 first.
    property var hours: []
    readonly property alias menu: hourMenu

    signal chosen(int hour)

    function open() {
        if (!root.enabled)
            return;
        hourMenu.popup(root, 0, root.height + 4);
    }

    implicitWidth: face.implicitWidth + 20
    implicitHeight: 28
    radius: height / 2
    color: Theme.wash
    border.width: 1
    border.color: Theme.lineStrong
    activeFocusOnTab: true

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: root.hourText
    Accessible.description: root.description
    Accessible.focusable: true
    Accessible.onPressAction: root.open()
    Keys.onSpacePressed: root.open()
    Keys.onReturnPressed: root.open()
    Keys.onEnterPressed: root.open()

    FocusRing {}

    Text {
        id: face
        objectName: "hourFace"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.hourText
        color: Theme.ink
        font.family: "DM Mono"
        font.pixelSize: 12
        Accessible.ignored: true
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open()
    }

    Menu {
        id: hourMenu
        objectName: root.entryPrefix + "menu"
        padding: 4
        implicitWidth: 96

        background: Rectangle {
            color: Theme.bgCard
            radius: 10
            border.width: 1
            border.color: Theme.lineStrong
        }

        Instantiator {
            model: root.hours
            delegate: MenuItem {
                id: entry
                required property var modelData
                required property int index
                objectName: root.entryPrefix + entry.index
                text: entry.modelData
                checkable: true
                checked: root.hour === entry.index
                implicitHeight: 22
                onTriggered: root.chosen(entry.index)
                Accessible.role: Accessible.MenuItem
                Accessible.name: entry.modelData
                Accessible.checkable: true
                Accessible.checked: entry.checked

                contentItem: Text {
                    textFormat: Text.PlainText
                    leftPadding: 16
                    text: entry.text
                    color: Theme.ink
                    verticalAlignment: Text.AlignVCenter
                    font.family: "DM Mono"
                    font.pixelSize: 12
                }
                indicator: Rectangle {
                    x: 8
                    y: (entry.height - height) / 2
                    width: 5
                    height: 5
                    radius: 2.5
                    color: Theme.orange
                    visible: entry.checked
                }
                background: Rectangle {
                    radius: 6
                    color: entry.highlighted ? Theme.white7 : "transparent"
                }
            }
            onObjectAdded: (index, object) => hourMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => hourMenu.removeItem(object)
        }
    }
}
