// The first-run welcome window's content: the device on the left, the three set-up steps on the
// right (plug in, connect Claude, connect OpenAI) and a footer that closes the window. Every text
// and state comes from `App.welcome`.
pragma ComponentBehavior: Bound
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "welcome"
import "../components"

Rectangle {
    id: root

    readonly property var welcome: App.welcome.content
    readonly property var steps: root.welcome.steps
    readonly property var footer: root.welcome.footer

    // The window has a real title bar above its content here, so the content keeps the same
    // 20-point margin at the top as at the left and bottom.
    readonly property real inset: 20

    function close() {
        Window.window.close();
    }

    implicitWidth: 760
    implicitHeight: 540
    color: Theme.bgDeep

    TwinCard {
        objectName: "twinCard"
        x: root.inset
        y: root.inset
        width: 330
        height: root.height - 2 * root.inset
        caption: root.welcome.caption
    }

    DemoBadge {
        x: root.inset + 16
        y: root.inset + 16
    }

    ColumnLayout {
        objectName: "stepsColumn"
        anchors.fill: parent
        anchors.leftMargin: root.inset + 330 + 34
        anchors.rightMargin: 34
        anchors.topMargin: root.inset + 10
        anchors.bottomMargin: 26
        spacing: 16

        Row {
            objectName: "eyebrowRow"
            spacing: 12

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                color: Theme.orangeSoft
            }

            Text {
                objectName: "eyebrowText"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("SET UP")
                color: Theme.orangeSoft
                font.family: "DM Mono"
                font.pixelSize: 12
                font.letterSpacing: 2.2
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // The system font: the app's own fonts carry no Japanese.
            Text {
                objectName: "eyebrowJapanese"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "はじめかた"
                color: Theme.orangeSoft
                font.pixelSize: 12
                font.letterSpacing: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Two lines, shrinking to 70 % when the column is short of room.
        Text {
            objectName: "welcomeTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: implicitHeight
            Layout.minimumHeight: 0.7 * implicitHeight
            text: qsTr("Hi, I'm NUVRO.\nLet's start counting.")
            color: Theme.ink
            maximumLineCount: 2
            fontSizeMode: Text.Fit
            minimumPixelSize: Math.round(0.7 * 38)
            verticalAlignment: Text.AlignBottom
            font.family: "Inter Tight"
            font.weight: Font.Light
            font.pixelSize: 38
            font.letterSpacing: -1.4
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "welcomeLead"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Sign in once in your browser. NUVRO only ever sees your usage numbers, never your chats or passwords.")
            color: Theme.ink70
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: fontMetrics.height + 3
            font: fontMetrics.font
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            FontMetrics {
                id: fontMetrics
                font.family: "Inter"
                font.pixelSize: 14
            }
        }

        ColumnLayout {
            objectName: "stepList"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 10
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Set-up steps")

            Repeater {
                model: root.steps
                StepRow {
                    id: stepRow
                    required property int index
                    required property var modelData
                    objectName: "step" + (index + 1)
                    Layout.fillWidth: true
                    step: modelData
                    onButtonClicked: App.welcome.connect(stepRow.modelData.provider)
                }
            }
        }

        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Text {
                    objectName: "footerNote"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: qsTr("You can connect just one of them.")
                    color: Theme.ink42
                    elide: Text.ElideRight
                    font.family: "Inter"
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                // Only where the desktop shows no tray icon (the shell tells the page).
                Text {
                    objectName: "trayHint"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: App.welcome.trayHint
                    color: Theme.ink42
                    wrapMode: Text.WordWrap
                    font.family: "Inter"
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Pill {
                objectName: "doneButton"
                visible: root.footer.kind === "orange"
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignVCenter
                kind: "orange"
                text: root.footer.label
                onClicked: root.close()
            }

            TextButton {
                objectName: "skipButton"
                visible: root.footer.kind !== "orange"
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignVCenter
                text: root.footer.label
                onClicked: root.close()
            }
        }
    }
}
