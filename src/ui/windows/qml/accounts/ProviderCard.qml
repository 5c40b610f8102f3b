// One usage provider on the Accounts page: its colour, its name and status line, the button its
// state calls for, and the switch that shows or hides it everywhere.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import "../../components"

CardBackground {
    id: root

    /// "claude" or "openai".
    property string provider
    /// The provider's colour (the square) and its light form (the status while figures flow).
    property color accent
    property color accentSoft

    /// {name, status, selected, hasFigures, shown, button, buttonKind, tooltip} from the page.
    readonly property var card: App.accounts[provider] || {}
    readonly property string buttonText: card.button || ""

    objectName: provider + "Card"
    radius: 18
    fill: Theme.bgCard
    horizontalPadding: 18
    verticalPadding: 18
    selected: card.selected === true

    RowLayout {
        anchors.fill: parent
        spacing: 16

        Rectangle {
            objectName: root.provider + "Swatch"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
            color: root.accent
            Accessible.ignored: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Text {
                objectName: root.provider + "Name"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.card.name || ""
                color: Theme.ink
                elide: Text.ElideRight
                font.family: "Inter"
                font.pixelSize: 16
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: root.provider + "Status"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.card.status || ""
                color: root.card.hasFigures ? root.accentSoft : Theme.ink42
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: "Inter"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Keeps the button and switch at least this far from the texts.
        Item {
            Layout.preferredWidth: 12
        }

        Pill {
            objectName: root.provider + "Button"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 36
            visible: root.buttonText.length > 0
            text: root.buttonText
            kind: root.card.buttonKind || "orange"
            onClicked: App.accounts.act(root.provider)
        }

        NuvroSwitch {
            property string tooltip: root.card.tooltip || ""

            objectName: root.provider + "Switch"
            Layout.alignment: Qt.AlignVCenter
            isOn: root.card.shown === true
            label: qsTr("Show %1 on NUVRO").arg(root.card.name || "")
            ToolTip.text: tooltip
            ToolTip.visible: switchHover.hovered
            ToolTip.delay: 600
            // The page stores the choice and polls again; the switch then follows it.
            onToggled: on => App.accounts.setShown(root.provider, on)

            HoverHandler {
                id: switchHover
            }
        }
    }
}
