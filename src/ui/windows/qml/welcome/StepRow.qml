// One of the welcome's three steps: badge, title and one-line subtitle, and for the provider
// steps a Connect / Open again pill. `step` is one entry of `App.welcome.content.steps`.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../../components"

CardBackground {
    id: root

    property var step: ({})
    readonly property bool hasButton: (root.step.button || "") !== ""

    signal buttonClicked()

    radius: 18
    fill: Theme.bgCard
    selected: root.step.active === true

    Accessible.role: Accessible.ListItem
    Accessible.name: root.step.title || ""
    Accessible.description: root.step.subtitle || ""
    Accessible.checkable: true
    Accessible.checked: root.step.done === true
    Accessible.selectable: true
    Accessible.selected: root.step.active === true

    Item {
        anchors.fill: parent
        implicitWidth: line.implicitWidth + 16 + 12
        implicitHeight: line.implicitHeight + 2 * (root.hasButton ? 12 : 14)

        RowLayout {
            id: line
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            anchors.topMargin: root.hasButton ? 12 : 14
            anchors.bottomMargin: root.hasButton ? 12 : 14
            spacing: 14

            StepBadge {
                objectName: "stepBadge"
                Layout.alignment: Qt.AlignVCenter
                number: root.step.number || 0
                done: root.step.done === true
                active: root.step.active === true
            }

            // Takes what the badge and the button leave.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Text {
                    objectName: "stepTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.step.title || ""
                    color: Theme.ink
                    elide: Text.ElideRight
                    font.family: "Inter"
                    font.pixelSize: 15
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "stepSubtitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.step.subtitle || ""
                    color: Theme.ink55
                    // One line; a second only when a sign-in note would be cut beside its
                    // button.
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: "Inter"
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Pill {
                objectName: "stepButton"
                visible: root.hasButton
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignVCenter
                text: root.step.button || ""
                kind: root.step.buttonKind || "ghost"
                onClicked: root.buttonClicked()
            }
        }
    }
}
