// The Accounts page; its content comes later, the title keeps the tab from looking broken.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    spacing: 26

    PageTitle {
        objectName: "pageTitle"
        Layout.fillWidth: true
        eyebrow: qsTr("Accounts")
        title: qsTr("Coming soon.")
    }
}
