// A provider's model limits that apply (a Sonnet or Opus weekly cap), one compact row each in a
// single card: the name and the figure, the bar, the reset. Compact so that a provider with
// several of them still leaves the popover short enough for a small screen. Row `index` of
// provider "claude" names its parts "claudeScoped<index>Card", "...Label", "...Figure", "...Bar"
// and "...Reset", like a window card's.
pragma ComponentBehavior: Bound
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../../windows/components"

CardBackground {
    id: root

    property string provider
    /// The model limits: a list of window maps ({name, pct, pctText, resetText, level}).
    property var limits: []
    property color providerColor: Theme.orange
    readonly property int count: rows.count

    objectName: provider + "Scoped"
    radius: 14
    fill: Theme.bgCard
    horizontalPadding: 14
    verticalPadding: 12

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 12

        Repeater {
            id: rows
            model: root.limits

            ColumnLayout {
                id: row
                required property var modelData
                required property int index
                readonly property string prefix: root.provider + "Scoped" + row.index

                objectName: row.prefix + "Card"
                Layout.fillWidth: true
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        objectName: row.prefix + "Label"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.modelData.name
                        color: Theme.ink55
                        elide: Text.ElideRight
                        font.family: "Inter"
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Text {
                        objectName: row.prefix + "Figure"
                        textFormat: Text.PlainText
                        text: row.modelData.pctText
                        color: Theme.levelColor(row.modelData.level, Theme.ink)
                        font.family: "Inter Tight"
                        font.pixelSize: 16
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                UsageBar {
                    objectName: row.prefix + "Bar"
                    Layout.fillWidth: true
                    pct: row.modelData.pct
                    label: row.modelData.name + " " + row.modelData.pctText
                    color: Theme.levelColor(row.modelData.level, root.providerColor)
                }

                Text {
                    objectName: row.prefix + "Reset"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.modelData.resetText
                    color: Theme.ink42
                    elide: Text.ElideRight
                    font.family: "DM Mono"
                    font.pixelSize: 11
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
