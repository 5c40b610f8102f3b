// The Accounts page: a card per usage provider (whether and how it is connected, a button to
// connect or reconnect it, a switch showing it everywhere) and where the sign-ins stay.
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "accounts"

ColumnLayout {
    spacing: 26

    PageTitle {
        objectName: "pageTitle"
        Layout.fillWidth: true
        eyebrow: qsTr("Accounts")
        title: qsTr("Where the numbers come from.")
    }

    ColumnLayout {
        objectName: "providerCards"
        Layout.fillWidth: true
        spacing: 12

        ProviderCard {
            Layout.fillWidth: true
            provider: "claude"
            accent: Theme.orange
            accentSoft: Theme.orangeSoft
        }

        ProviderCard {
            Layout.fillWidth: true
            provider: "openai"
            accent: Theme.green
            accentSoft: Theme.greenSoft
        }
    }

    Text {
        id: signIn
        objectName: "signInText"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: App.accounts.signInText
        color: Theme.ink42
        wrapMode: Text.WordWrap
        lineHeightMode: Text.FixedHeight
        lineHeight: signInMetrics.height + 3
        font.family: "Inter"
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        FontMetrics {
            id: signInMetrics
            font: signIn.font
        }
    }
}
