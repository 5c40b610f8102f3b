// The General settings page: login item, what the menu bar shows and which number, a live
// preview of the menu-bar item, and which notifications to show. It binds to `App.general`.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import QtQuick.Controls.Basic
import "../components"

ColumnLayout {
    id: page

    spacing: 26

    // One notification switch; `key` names its setting in `App.general.switches`.
    component NoticeRow: SettingRow {
        id: noticeRow

        property string key

        objectName: key + "Row"
        width: parent ? parent.width : 0

        NuvroSwitch {
            id: noticeSwitch
            objectName: noticeRow.key + "Switch"
            isOn: App.general.switches[noticeRow.key]
            label: noticeRow.title
            onToggled: on => App.general.switches[noticeRow.key] = on
        }
    }

    PageTitle {
        objectName: "pageTitle"
        Layout.fillWidth: true
        eyebrow: qsTr("General")
        title: qsTr("How NUVRO Link behaves.")
    }

    Column {
        objectName: "generalRows"
        Layout.fillWidth: true

        Hairline {}

        SettingRow {
            objectName: "launchAtLoginRow"
            width: parent.width
            title: qsTr("Open at login")
            detail: qsTr("Keeps NUVRO counting from the moment you log in")

            NuvroSwitch {
                objectName: "launchAtLoginSwitch"
                // The page reports what the system really did: that shows, not the wish.
                isOn: App.general.launchAtLogin
                label: qsTr("Open at login")
                onToggled: on => App.general.launchAtLogin = on
            }
        }

        SettingRow {
            objectName: "menuShowsRow"
            width: parent.width
            title: qsTr("Menu bar shows")

            PillPicker {
                objectName: "menuShowsPicker"
                accessibleName: qsTr("Menu bar shows")
                options: App.general.menuShowsOptions
                selection: App.general.menuShows
                onPicked: value => App.general.menuShows = value
            }
        }

        SettingRow {
            objectName: "menuNumberRow"
            width: parent.width
            title: qsTr("The number is")
            detail: qsTr("Amber from 75 %, red from 90 %")

            Rectangle {
                id: numberButton
                objectName: "menuNumberButton"

                readonly property string label: App.general.menuNumberLabel

                function open() {
                    // Right-aligned under the button, which sits at the page's trailing edge.
                    numberMenu.popup(numberButton, numberButton.width - numberMenu.width,
                                     numberButton.height + 4);
                }

                implicitWidth: numberRow.implicitWidth + 28
                implicitHeight: 32
                radius: height / 2
                color: buttonArea.containsMouse ? Theme.white11 : Theme.wash
                border.width: 1
                border.color: Theme.lineStrong
                activeFocusOnTab: true

                Accessible.role: Accessible.ButtonMenu
                Accessible.name: label
                Accessible.description: qsTr("The number is")
                Accessible.focusable: true
                Accessible.onPressAction: open()
                Keys.onSpacePressed: open()
                Keys.onReturnPressed: open()
                Keys.onEnterPressed: open()

                FocusRing {}

                Row {
                    id: numberRow
                    anchors.centerIn: parent
                    spacing: 8

                    Text {
                        objectName: "menuNumberLabel"
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: numberButton.label
                        color: Theme.ink
                        font.family: "Inter"
                        font.pixelSize: 13
                        Accessible.ignored: true
                    }

                    // A small chevron saying this opens a menu.
                    Shape {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 4
                        ShapePath {
                            strokeColor: Theme.ink55
                            strokeWidth: 1.2
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            joinStyle: ShapePath.RoundJoin
                            startX: 0.5
                            startY: 0.5
                            PathLine {
                                x: 3.5
                                y: 3.5
                            }
                            PathLine {
                                x: 6.5
                                y: 0.5
                            }
                        }
                    }
                }

                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: numberButton.open()
                }

                Menu {
                    id: numberMenu
                    objectName: "menuNumberMenu"
                    padding: 4
                    implicitWidth: 200

                    background: Rectangle {
                        color: Theme.bgCard
                        radius: 10
                        border.width: 1
                        border.color: Theme.lineStrong
                    }

                    Instantiator {
                        model: App.general.menuNumberOptions
                        delegate: MenuItem {
                            id: entry
                            required property var modelData
                            objectName: "menuNumber_" + entry.modelData.value
                            text: entry.modelData.label
                            checkable: true
                            checked: App.general.menuNumber === entry.modelData.value
                            implicitHeight: 30
                            onTriggered: App.general.menuNumber = entry.modelData.value
                            // Set here: a control names itself only once a screen reader is on.
                            Accessible.role: Accessible.MenuItem
                            Accessible.name: entry.modelData.label
                            Accessible.checkable: true
                            Accessible.checked: entry.checked

                            contentItem: Text {
                                textFormat: Text.PlainText
                                leftPadding: 18
                                text: entry.text
                                color: Theme.ink
                                verticalAlignment: Text.AlignVCenter
                                font.family: "Inter"
                                font.pixelSize: 13
                            }
                            indicator: Rectangle {
                                x: 10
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
                        onObjectAdded: (index, object) => numberMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => numberMenu.removeItem(object)
                    }
                }
            }
        }
    }

    ColumnLayout {
        objectName: "preview"
        spacing: 12

        Eyebrow {
            text: qsTr("In your menu bar")
            color: Theme.ink42
            size: 11
        }

        Rectangle {
            objectName: "previewStrip"
            implicitWidth: previewRow.implicitWidth + 28
            implicitHeight: 34
            radius: 9
            color: Theme.previewStrip

            Row {
                id: previewRow
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7

                GlowEyes {
                    objectName: "previewEyes"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: App.general.previewEyes
                    eyeWidth: 5
                    eyeHeight: 12
                    gap: 3
                    color: Theme.ink
                }

                Text {
                    objectName: "previewFigure"
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    visible: App.general.previewFigure
                    text: App.general.figureText
                    color: Theme.levelColor(App.general.figureLevel, Theme.ink)
                    font.family: "DM Mono"
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    ColumnLayout {
        objectName: "notices"
        Layout.fillWidth: true
        spacing: 6

        Eyebrow {
            text: qsTr("Notifications")
            color: Theme.ink42
            size: 11
        }

        Column {
            objectName: "noticeRows"
            Layout.fillWidth: true

            Hairline {}

            NoticeRow {
                key: "notifyAt75"
                title: qsTr("Warn at 75 %")
            }
            NoticeRow {
                key: "notifyAt90"
                title: qsTr("Warn at 90 %")
            }
            NoticeRow {
                key: "notifyAtLimit"
                title: qsTr("Tell me at the limit")
            }
            NoticeRow {
                key: "notifyOnReset"
                title: qsTr("Tell me when it resets")
                detail: qsTr("Once a window that reached 90 % starts again")
            }
            NoticeRow {
                key: "notifyOnPace"
                title: qsTr("Warn when the pace will reach a limit before it resets")
                detail: qsTr("Once a window, from the last hour of readings")
            }
        }
    }
}
