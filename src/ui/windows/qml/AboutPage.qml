// The About page: the app's and the device's versions and the last sync, then updates, the
// maker's website and setup page, the activity log, and the old helper while it is parked.
// It binds to `App.about`.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../components"

ColumnLayout {
    id: page

    readonly property var updateRow: App.about.updateRow

    spacing: 26

    PageTitle {
        objectName: "pageTitle"
        Layout.fillWidth: true
        eyebrow: qsTr("About")
        title: App.about.title
    }

    RowLayout {
        id: factRow
        objectName: "aboutFacts"
        Layout.fillWidth: true
        spacing: 12

        Repeater {
            model: App.about.facts

            delegate: Fact {
                required property var modelData
                objectName: "fact" + modelData.label
                // Each as wide as its texts want, the spare width shared out.
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                label: modelData.label
                value: modelData.value
                note: modelData.note
                noteColor: Theme.ink42
            }
        }
    }

    Column {
        objectName: "aboutRows"
        Layout.fillWidth: true

        Hairline {}

        SettingRow {
            objectName: "updatesRow"
            width: parent.width
            title: qsTr("Updates")
            detail: page.updateRow.detail

            Pill {
                objectName: "updateButton"
                Layout.preferredHeight: 34
                text: page.updateRow.button
                kind: page.updateRow.kind
                onClicked: App.about.updateAction()
            }
        }

        SettingRow {
            objectName: "websiteRow"
            width: parent.width
            title: qsTr("Website")
            detail: App.about.makerDomain

            Pill {
                objectName: "websiteButton"
                Layout.preferredHeight: 34
                text: qsTr("Open")
                kind: "ghost"
                Accessible.description: qsTr("Website")
                onClicked: App.about.openWebsite()
            }
        }

        SettingRow {
            objectName: "setupRow"
            width: parent.width
            title: qsTr("Set up and help")
            detail: qsTr("Flashing, cables, questions")

            Pill {
                objectName: "setupButton"
                Layout.preferredHeight: 34
                text: qsTr("Open")
                kind: "ghost"
                Accessible.description: qsTr("Set up and help")
                onClicked: App.about.openSetup()
            }
        }

        SettingRow {
            objectName: "logRow"
            width: parent.width
            title: qsTr("Log")
            detail: qsTr("What NUVRO Link has been doing")

            Pill {
                objectName: "logButton"
                Layout.preferredHeight: 34
                text: qsTr("Show")
                kind: "ghost"
                Accessible.description: qsTr("Log")
                onClicked: App.about.revealLog()
            }
        }

        SettingRow {
            objectName: "helperRow"
            width: parent.width
            visible: App.about.helperParked
            title: qsTr("The old NUVRO Link helper")
            detail: qsTr("Put aside when this app started. Bring it back only if you stop using the app.")

            Pill {
                objectName: "bringBackButton"
                Layout.preferredHeight: 34
                text: qsTr("Bring it back")
                kind: "quiet"
                onClicked: App.about.bringBackHelper()
            }
        }
    }

    Text {
        objectName: "credits"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: App.about.credits
        color: Theme.ink42
        wrapMode: Text.WordWrap
        font.family: "Inter"
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
