// The Your NUVRO page: the device's state in words and figures, the firmware hint, how the
// user's own NUVRO looks, the settings that live on the device, and three device actions.
// It binds to `App.device`, where every text and rule comes from.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../components"
import "nuvro"

ColumnLayout {
    id: page

    readonly property var pg: App.device.state

    spacing: 22

    // 1. Heading and the device's likeness.
    RowLayout {
        objectName: "headingRow"
        Layout.fillWidth: true
        spacing: 18

        PageTitle {
            objectName: "pageTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            eyebrow: qsTr("Your NUVRO")
            title: App.device.sentence
        }

        TwinPlaceholder {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 190
            Layout.preferredHeight: 120
            Layout.topMargin: -14
        }
    }

    // 2. Three figures, equally wide.
    RowLayout {
        objectName: "factsRow"
        Layout.fillWidth: true
        spacing: 12

        Repeater {
            model: page.pg.facts
            delegate: Fact {
                required property var modelData
                required property int index
                objectName: "fact" + (index + 1)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                // As tall as the tallest, so a note on two lines keeps the tops in line.
                Layout.fillHeight: true
                label: modelData.label
                value: modelData.value
                note: modelData.note
                noteColor: Theme[modelData.noteColor]
            }
        }
    }

    // 3. Older firmware: what an update brings and where to get it.
    CardBackground {
        objectName: "firmwareCard"
        Layout.fillWidth: true
        visible: page.pg.needsFirmware
        radius: 18
        fill: Theme.bgCard
        selected: true
        verticalPadding: 16

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 16
            implicitWidth: 0
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Text {
                    objectName: "firmwareHeading"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: App.device.firmwareHeading
                    color: Theme.ink
                    wrapMode: Text.WordWrap
                    font.family: "Inter"
                    font.pixelSize: 15
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "firmwareDetail"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: App.device.firmwareDetail
                    color: Theme.ink70
                    wrapMode: Text.WordWrap
                    font.family: "Inter"
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Pill {
                objectName: "howToUpdateButton"
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: 42
                kind: "orange"
                text: qsTr("How to update")
                onClicked: App.device.openSetup()
            }
        }
    }

    // 4. How the user's own NUVRO looks.
    Column {
        objectName: "appearanceGroup"
        Layout.fillWidth: true

        Hairline {}

        SettingRow {
            objectName: "editionRow"
            width: parent.width
            title: qsTr("Edition")
            detail: App.device.editionDetail

            PillPicker {
                objectName: "editionPicker"
                accessibleName: qsTr("Edition")
                options: App.device.editionOptions
                selection: App.device.edition
                onPicked: value => App.device.edition = value
            }
        }

        SettingRow {
            objectName: "colourRow"
            width: parent.width
            title: qsTr("Colour")
            detail: qsTr("Front, and back")

            Row {
                objectName: "swatches"
                spacing: 14

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    Repeater {
                        model: App.device.frontColors
                        delegate: Swatch {
                            required property var modelData
                            objectName: "frontSwatch_" + modelData.value
                            colorValue: modelData.value
                            colorName: modelData.name
                            fill: modelData.fill
                            selected: App.device.front === modelData.value
                            onChosen: App.device.front = modelData.value
                        }
                    }
                }

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 22
                    color: Theme.lineStrong
                    Accessible.ignored: true
                }

                Swatch {
                    objectName: "backSwatch_graphite"
                    anchors.verticalCenter: parent.verticalCenter
                    colorValue: App.device.backColor.value
                    colorName: App.device.backColor.name
                    fill: App.device.backColor.fill
                    selected: App.device.back === colorValue
                    onChosen: App.device.back = colorValue
                }

                Text {
                    id: matchButton
                    objectName: "matchButton"
                    textFormat: Text.PlainText
                    readonly property bool selected: App.device.back === "match"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Match")
                    color: selected ? Theme.orangeSoft : Theme.ink70
                    font.family: "Inter"
                    font.weight: selected ? Font.Medium : Font.Normal
                    font.pixelSize: 12
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.focusable: true
                    Accessible.onPressAction: App.device.back = "match"
                    Keys.onSpacePressed: App.device.back = "match"
                    Keys.onReturnPressed: App.device.back = "match"
                    Keys.onEnterPressed: App.device.back = "match"

                    FocusRing {
                        cornerRadius: 4
                    }

                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        cursorShape: Qt.PointingHandCursor
                        onClicked: App.device.back = "match"
                    }
                }
            }
        }
    }

    // 5. The settings that live on the device: only while it answers and has reported them.
    Column {
        id: settingsGroup
        objectName: "deviceSettings"
        Layout.fillWidth: true
        enabled: page.pg.settingsAvailable
        opacity: enabled ? 1.0 : 0.5

        Hairline {}

        SettingRow {
            objectName: "brightnessRow"
            width: parent.width
            title: qsTr("Brightness")

            BrightnessSlider {
                id: brightness
                objectName: "brightnessSlider"
                Layout.preferredWidth: 220
            }
        }

        SettingRow {
            objectName: "nightRow"
            width: parent.width
            title: qsTr("Night mode")
            detail: page.pg.nightText

            Row {
                spacing: 12

                Row {
                    objectName: "nightHours"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.pg.showHours
                    spacing: 12

                    HourMenu {
                        objectName: "nightStartMenu"
                        anchors.verticalCenter: parent.verticalCenter
                        entryPrefix: "nightStart_"
                        hours: App.device.hourTexts
                        description: qsTr("Night starts")
                        hour: page.pg.nightStart
                        hourText: page.pg.nightStartText
                        onChosen: h => App.device.setNightStart(h)
                    }

                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("to")
                        color: Theme.ink42
                        font.family: "Inter"
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    HourMenu {
                        objectName: "nightEndMenu"
                        anchors.verticalCenter: parent.verticalCenter
                        entryPrefix: "nightEnd_"
                        hours: App.device.hourTexts
                        description: qsTr("Night ends")
                        hour: page.pg.nightEnd
                        hourText: page.pg.nightEndText
                        onChosen: h => App.device.setNightEnd(h)
                    }
                }

                NuvroSwitch {
                    objectName: "nightSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    isOn: page.pg.night
                    label: qsTr("Night mode")
                    onToggled: on => App.device.setNight(on)
                }
            }
        }

        SettingRow {
            objectName: "personalityRow"
            width: parent.width
            title: qsTr("Personality")
            detail: qsTr("How much NUVRO reacts")

            PillPicker {
                objectName: "personalityPicker"
                accessibleName: qsTr("Personality")
                options: App.device.personalityOptions
                selection: page.pg.personality
                onPicked: value => App.device.setPersonality(value)
            }
        }

        SettingRow {
            objectName: "soundRow"
            width: parent.width
            title: qsTr("Sounds")
            detail: qsTr("Chirps, and the alarm at the limit")

            NuvroSwitch {
                objectName: "soundSwitch"
                isOn: page.pg.sound
                label: qsTr("Sounds")
                onToggled: on => App.device.setSound(on)
            }
        }

        SettingRow {
            objectName: "faceDownRow"
            width: parent.width
            title: qsTr("Sleep when face down")
            detail: qsTr("Turn off on a tilted desk")

            NuvroSwitch {
                objectName: "faceDownSwitch"
                isOn: page.pg.faceDown
                label: qsTr("Sleep when face down")
                onToggled: on => App.device.setFaceDown(on)
            }
        }
    }

    // 6. Device actions, only while it answers.
    Row {
        objectName: "actionButtons"
        Layout.alignment: Qt.AlignHCenter
        visible: App.device.answering
        spacing: 10

        Pill {
            objectName: "sayHiButton"
            implicitHeight: 36
            kind: "ghost"
            text: qsTr("Say hi")
            onClicked: App.device.sayHi()
        }

        Pill {
            objectName: "resendIconsButton"
            implicitHeight: 36
            kind: "quiet"
            text: qsTr("Send icons again")
            onClicked: App.device.resendIcons()
        }

        Pill {
            objectName: "restartButton"
            implicitHeight: 36
            kind: "quiet"
            text: qsTr("Restart NUVRO")
            onClicked: App.device.restartDevice()
        }
    }
}
