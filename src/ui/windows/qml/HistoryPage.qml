// The History page: over the last 7 or 30 days, a chart per shown provider of its 5-hour and
// weekly windows, or a word that there is nothing yet. It binds to `App.history`, which it
// tells when it shows and when it goes, so readings are read only while someone looks.
pragma ComponentBehavior: Bound
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../components"
import "history"

ColumnLayout {
    id: page

    spacing: 26

    Component.onCompleted: App.history.open()
    Component.onDestruction: App.history.close()

    PageTitle {
        objectName: "pageTitle"
        Layout.fillWidth: true
        eyebrow: qsTr("History")
        title: qsTr("How close you came to the limits.")
    }

    Column {
        objectName: "historyRows"
        Layout.fillWidth: true

        Hairline {}

        SettingRow {
            objectName: "spanRow"
            width: parent.width
            title: qsTr("Show the last")

            PillPicker {
                objectName: "spanPicker"
                accessibleName: qsTr("Show the last")
                options: App.history.spanOptions
                selection: App.history.span
                onPicked: value => App.history.span = value
            }
        }
    }

    ColumnLayout {
        objectName: "historyCharts"
        Layout.fillWidth: true
        visible: !App.history.empty
        spacing: 12

        // By count, not by the list itself: a new list after each reading must not make the
        // charts anew, or the keyboard's place and the pointer's reading would go.
        Repeater {
            model: App.history.charts.length

            delegate: HistoryChart {
                required property int index

                Layout.fillWidth: true
                chart: App.history.charts[index] || ({})
                ticks: App.history.ticks
                accent: chart.provider === "openai" ? Theme.green : Theme.orange
                accentSoft: chart.provider === "openai" ? Theme.greenSoft : Theme.orangeSoft
            }
        }
    }

    ColumnLayout {
        objectName: "historyEmpty"
        Layout.fillWidth: true
        visible: App.history.empty
        spacing: 6

        Text {
            objectName: "emptyTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: App.history.loading ? qsTr("Reading the history…") : qsTr("No history yet")
            color: Theme.ink
            font.family: "Inter"
            font.pixelSize: 16
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "emptyDetail"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("The charts fill in as NUVRO Link reads your usage.")
            color: Theme.ink42
            wrapMode: Text.WordWrap
            font.family: "Inter"
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
