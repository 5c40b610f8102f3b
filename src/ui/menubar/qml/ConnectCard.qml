// Invites the user to connect a provider, or to open its sign-in again while one is running.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../../windows/components"

CardBackground {
    id: root

    /// "claude" or "openai".
    property string provider
    property string hint
    readonly property bool waiting: App.popover.connecting === provider

    objectName: provider + "ConnectCard"
    radius: 14
    fill: Theme.bgCard
    horizontalPadding: 14
    verticalPadding: 14

    RowLayout {
        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: root.provider + "ConnectTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.waiting ? qsTr("Waiting for your sign-in\u2026")
                                   : qsTr("Not connected yet")
                color: Theme.ink
                wrapMode: Text.WordWrap
                font.family: "Inter"
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: root.provider + "ConnectHint"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.hint
                color: Theme.ink55
                wrapMode: Text.WordWrap
                font.family: "Inter"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Pill {
            objectName: root.provider + "ConnectButton"
            Layout.preferredHeight: 34
            text: root.waiting ? qsTr("Open again") : qsTr("Connect")
            kind: root.provider === "claude" ? "orange" : "ghost"
            onClicked: App.popover.connect(root.provider)
        }
    }
}
