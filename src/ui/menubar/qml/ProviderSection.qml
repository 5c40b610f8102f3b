// One provider in the popover: its header, then a card per usage window it reports and one per
// model limit that applies, a line saying where old figures come from, or the connect card
// while it reports none.
pragma ComponentBehavior: Bound
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts

Item {
    id: root

    /// "claude" or "openai": prefixes the object names and is what `App.popover.connect` gets.
    property string provider
    property string title
    property string hint
    property color color: Theme.orange
    property color lightColor: Theme.orangeSoft
    /// The usage map ({five, week, plan, scoped, freshness}), or undefined before any figures.
    property var usage
    property real topPadding: 20

    readonly property bool showsFive: !!usage && usage.five.known
    readonly property bool showsWeek: !!usage && usage.week.known

    objectName: provider + "Section"
    implicitHeight: column.implicitHeight + topPadding + 6

    ColumnLayout {
        id: column
        x: 22
        y: root.topPadding
        width: root.width - 44
        spacing: 14

        Item {
            objectName: root.provider + "Header"
            Layout.fillWidth: true
            implicitHeight: name.implicitHeight

            // The marker stands on the name's baseline, like a capital letter.
            Rectangle {
                anchors.bottom: name.baseline
                width: 8
                height: 8
                color: root.color
            }

            Text {
                id: name
                objectName: root.provider + "Name"
                textFormat: Text.PlainText
                x: 18
                text: root.title
                color: root.lightColor
                font.family: "DM Mono"
                font.pixelSize: 12
                font.letterSpacing: 2
                font.capitalization: Font.AllUppercase
                Accessible.role: Accessible.StaticText
                Accessible.name: root.title
            }

            Text {
                objectName: root.provider + "Plan"
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.baseline: name.baseline
                // A plan name comes from the provider and may be long: it gives way to the title.
                width: Math.min(implicitWidth, parent.width - name.x - name.width - 12)
                elide: Text.ElideRight
                text: root.usage && root.usage.plan ? root.usage.plan : ""
                color: Theme.ink42
                font.family: "Inter"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowLayout {
            objectName: root.provider + "Windows"
            Layout.fillWidth: true
            visible: root.showsFive || root.showsWeek
            spacing: 12

            WindowCard {
                namePrefix: root.provider + "Five"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                visible: root.showsFive
                label: root.usage ? root.usage.five.name : qsTr("5-hour session")
                usageWindow: root.usage ? root.usage.five : undefined
                providerColor: root.color
            }

            WindowCard {
                namePrefix: root.provider + "Week"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                visible: root.showsWeek
                label: root.usage ? root.usage.week.name : qsTr("This week")
                usageWindow: root.usage ? root.usage.week : undefined
                providerColor: root.color
            }
        }

        ScopedLimits {
            Layout.fillWidth: true
            visible: count > 0 && (root.showsFive || root.showsWeek)
            provider: root.provider
            limits: root.usage ? root.usage.scoped : []
            providerColor: root.color
        }

        Text {
            objectName: root.provider + "Freshness"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0 && (root.showsFive || root.showsWeek)
            text: root.usage ? root.usage.freshness : ""
            color: Theme.ink42
            elide: Text.ElideRight
            font.family: "DM Mono"
            font.pixelSize: 11
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ConnectCard {
            Layout.fillWidth: true
            visible: !root.showsFive && !root.showsWeek
            provider: root.provider
            hint: root.hint
        }
    }
}
