// The device in the popover: a miniature in the chosen case colour, its name (with the battery
// while it runs on one) and its link state under it.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../../windows/components"

Item {
    id: root

    readonly property bool connected: App.popover.plugged

    objectName: "deviceCardArea"
    implicitHeight: card.implicitHeight + 18

    CardBackground {
        id: card
        objectName: "deviceCard"
        x: 22
        y: 18
        width: root.width - 44
        radius: 14
        fill: Theme.bgCard
        horizontalPadding: 16
        verticalPadding: 14

        RowLayout {
            anchors.fill: parent
            spacing: 14

            Rectangle {
                objectName: "miniature"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 32
                radius: 8
                color: App.popover.frontSwatch
                Accessible.role: Accessible.Graphic
                Accessible.name: App.popover.editionName

                Rectangle {
                    objectName: "miniatureScreen"
                    anchors.centerIn: parent
                    width: 22
                    height: 16
                    radius: 3
                    color: Theme.bgDeep

                    Row {
                        anchors.centerIn: parent
                        spacing: 3

                        Rectangle {
                            objectName: "miniatureLeftEye"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 3
                            height: App.popover.deviceAsleep ? 1.5 : 7
                            radius: 1.5
                            color: Theme.peach
                            opacity: root.connected ? 1.0 : 0.35
                        }

                        Rectangle {
                            objectName: "miniatureRightEye"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 3
                            height: App.popover.deviceAsleep ? 1.5 : 7
                            radius: 1.5
                            color: Theme.peach
                            opacity: root.connected ? 1.0 : 0.35
                        }
                    }
                }
            }

            // The battery sits on the name's line, so the line under it has the card's whole
            // width: "Firmware … · synced just now" shows whole beside any badge.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        objectName: "deviceName"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: App.popover.editionName
                        color: Theme.ink
                        elide: Text.ElideRight
                        font.family: "Inter"
                        font.pixelSize: 14
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    BatteryBadge {
                        objectName: "batteryBadge"
                        visible: !!App.popover.battery
                        battery: App.popover.battery
                    }
                }

                Text {
                    objectName: "deviceDetail"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: App.popover.deviceDetail
                    color: Theme.ink55
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: "Inter"
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
