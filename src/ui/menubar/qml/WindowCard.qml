// One usage window of a provider: its label, the rolling figure, the bar and the reset time.
// `namePrefix` (e.g. "claudeFive") names the card's parts for tests and tools.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../../windows/components"

CardBackground {
    id: root

    property string namePrefix
    property string label
    /// The window map: {pct, reset}.
    property var usageWindow
    property color providerColor: Theme.orange

    readonly property var pct: usageWindow ? usageWindow.pct : undefined
    readonly property string level: usageWindow ? usageWindow.level : "calm"
    /// The figure shown, rolling towards the real one when it changes.
    property real shown: typeof pct === "number" ? pct : 0

    Behavior on shown {
        NumberAnimation { duration: 400; easing.type: Easing.OutQuad }
    }

    objectName: namePrefix + "Card"
    radius: 14
    fill: Theme.bgCard
    horizontalPadding: 14
    verticalPadding: 14

    ColumnLayout {
        // At the top: a card beside a taller one keeps its texts where the other's are.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 8

        Text {
            objectName: root.namePrefix + "Label"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.label
            color: Theme.ink55
            elide: Text.ElideRight
            font.family: "Inter"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: root.namePrefix + "Figure"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: App.popover.percentText(root.shown)
            color: Theme.levelColor(root.level, Theme.ink)
            font.family: "Inter Tight"
            font.weight: Font.Light
            font.pixelSize: 36
            font.letterSpacing: -1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        UsageBar {
            objectName: root.namePrefix + "Bar"
            Layout.fillWidth: true
            pct: root.pct
            label: root.usageWindow ? root.usageWindow.pctText : ""
            color: Theme.levelColor(root.level, root.providerColor)
        }

        Text {
            objectName: root.namePrefix + "Reset"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.usageWindow ? root.usageWindow.resetText : ""
            color: Theme.ink42
            // "reset at 14:00, waiting for a new reading" is longer than a half-width card.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: "DM Mono"
            font.pixelSize: 11
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: root.namePrefix + "Pace"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.usageWindow && root.usageWindow.paceText ? root.usageWindow.paceText : ""
            color: Theme.ink42
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: "Inter"
            font.pixelSize: 11
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
