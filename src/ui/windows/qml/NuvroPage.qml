// The Your NUVRO page; its content comes later, the title keeps the tab from looking broken.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    spacing: 26

    PageTitle {
        objectName: "pageTitle"
        Layout.fillWidth: true
        eyebrow: qsTr("Your NUVRO")
        title: qsTr("Coming soon.")
    }
}
