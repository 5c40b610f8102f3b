// The device page's live 3D device, with its drawn stand-in (a dark rounded body with two small
// peach eyes) until the page has drawn, and wherever no web view can show.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import Nuvro.Twin 1.0
import QtQuick

Item {
    id: root

    objectName: "twinPlaceholder"
    implicitWidth: 190
    implicitHeight: 120
    Accessible.role: Accessible.Graphic
    Accessible.name: App.device.editionName

    TwinView {
        id: twin
        objectName: "twin"
        anchors.fill: parent
        zoom: 1
        amp: 0.45
        base: -0.3
        shadow: false
        opacity: live ? 1 : 0
    }

    Rectangle {
        visible: !twin.live
        anchors.centerIn: parent
        width: 132
        height: 96
        radius: 28
        color: "#1c1c20"
        border.width: 1
        border.color: Theme.white7

        Rectangle {
            anchors.centerIn: parent
            width: 92
            height: 58
            radius: 15
            color: Theme.bgDeep

            Row {
                anchors.centerIn: parent
                spacing: 12

                Repeater {
                    model: 2
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 22
                        radius: 5
                        color: Theme.peach
                    }
                }
            }
        }
    }
}
