// One settings row: title and optional detail on the left, the row's control (the child given
// to the row) on the right, a hairline underneath.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../components"

Item {
    id: root

    property string title
    property string detail

    /// The trailing control; it is laid out after the texts and a flexible space.
    default property alias trailing: row.data

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 26

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        ColumnLayout {
            // Fills the row, so the control sits at the trailing edge at least a spacing away.
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                objectName: "rowTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.title
                color: Theme.ink
                elide: Text.ElideRight
                font.family: "Inter"
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: "rowDetail"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: root.detail.length > 0
                text: root.detail
                color: Theme.ink42
                wrapMode: Text.WordWrap
                font.family: "Inter"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Hairline {
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
