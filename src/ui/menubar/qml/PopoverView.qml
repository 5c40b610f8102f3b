// The popover's content: the device hero with its status line, one section per shown provider,
// the device card and the footer buttons. It binds to `App.popover` and calls its commands.
pragma ComponentBehavior: Bound
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import Nuvro.Twin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import "../../windows/components"
import "../../windows/components/Reveal.js" as Reveal

Item {
    id: root

    /// The height the content asks for; the panel sizes itself to it when it opens.
    readonly property real contentHeight: column.implicitHeight
    /// The most the screen has room for, set by the panel: past it the body scrolls.
    property real maximumHeight: Infinity
    readonly property bool asleep: App.popover.deviceAsleep
    readonly property bool plugged: App.popover.plugged

    width: 384
    implicitWidth: 384
    implicitHeight: contentHeight

    Rectangle {
        objectName: "popoverBackground"
        anchors.fill: parent
        radius: 18
        color: Theme.bgPanel
    }

    Column {
        id: column
        width: parent.width

        // The hero: the device and one sentence about it.
        Item {
            id: hero
            objectName: "hero"
            width: parent.width
            height: 220

            ToolTip.text: qsTr("Click NUVRO to say hi")
            ToolTip.visible: heroHover.containsMouse
            ToolTip.delay: 800

            // Rounded at the top only, where the panel's corners are.
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: Theme.bgDeep
            }
            Rectangle {
                y: 18
                width: parent.width
                height: parent.height - 18
                color: Theme.bgDeep
            }

            // A soft orange glow under the device: a 220 by 110 ellipse 50 down, blurred by 34. It
            // is drawn as a radial fade stretched into an ellipse as wide as the blur reaches,
            // which every renderer draws (a blur effect would not on the software one).
            Shape {
                id: glow
                readonly property real across: 110 + 2 * 34
                width: across
                height: across
                x: (hero.width - across) / 2
                y: 50 + 55 - across / 2
                transform: Scale {
                    origin.x: glow.across / 2
                    origin.y: glow.across / 2
                    xScale: (220 + 2 * 34) / glow.across
                }
                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: glow.across / 2
                        centerY: glow.across / 2
                        centerRadius: glow.across / 2
                        focalX: centerX
                        focalY: centerY
                        GradientStop { position: 0.0; color: Qt.alpha(Theme.orange, 0.16) }
                        GradientStop { position: 0.45; color: Qt.alpha(Theme.orange, 0.12) }
                        GradientStop { position: 1.0; color: Qt.alpha(Theme.orange, 0) }
                    }
                    startX: 0
                    startY: glow.across / 2
                    PathArc {
                        x: glow.across
                        y: glow.across / 2
                        radiusX: glow.across / 2
                        radiusY: glow.across / 2
                    }
                    PathArc {
                        x: 0
                        y: glow.across / 2
                        radiusX: glow.across / 2
                        radiusY: glow.across / 2
                    }
                }
            }

            Column {
                y: 12
                width: parent.width
                spacing: 4

                // The live 3D device; the drawn stand-in shows until its page has drawn (and
                // stays where no web view can show).
                Item {
                    objectName: "twinPlaceholder"
                    width: parent.width
                    height: 172
                    Accessible.role: Accessible.Graphic
                    Accessible.name: App.popover.editionName

                    TwinView {
                        id: twin
                        objectName: "twin"
                        anchors.fill: parent
                        zoom: 1.06
                        amp: 0.38
                        base: -0.3
                        shadow: true
                        opacity: live ? 1 : 0
                    }

                    Rectangle {
                        id: twinBody
                        visible: !twin.live
                        anchors.centerIn: parent
                        width: 136
                        height: 108
                        radius: 30
                        color: "#1c1c20"
                        border.width: 1
                        border.color: Theme.white7

                        Rectangle {
                            anchors.centerIn: parent
                            width: 96
                            height: 66
                            radius: 16
                            color: Theme.bgDeep

                            Row {
                                anchors.centerIn: parent
                                spacing: 12
                                // Asleep and unplugged read as on the miniature below.
                                Repeater {
                                    model: 2
                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 10
                                        height: root.asleep ? 4 : 24
                                        radius: root.asleep ? 2 : 5
                                        color: Theme.peach
                                        opacity: root.plugged ? 1.0 : 0.35
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "statusLine"
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: App.popover.statusLine
                    color: Theme.ink55
                    font.family: "DM Mono"
                    font.pixelSize: 11
                    font.letterSpacing: 2.2
                    font.capitalization: Font.AllUppercase
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            DemoBadge {
                x: 14
                y: 14
            }

            MouseArea {
                id: heroHover
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                hoverEnabled: true
            }

            Hairline {
                anchors.bottom: parent.bottom
                width: parent.width
            }
        }

        // The body: providers, then the device. On a screen too short for all of it, it
        // scrolls, so the footer's buttons stay in reach.
        Flickable {
            id: bodyView
            objectName: "bodyView"
            width: parent.width
            height: Math.min(body.implicitHeight,
                             Math.max(160, root.maximumHeight - hero.height - footer.implicitHeight))
            contentWidth: width
            contentHeight: body.implicitHeight
            interactive: contentHeight > height
            clip: interactive
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: bodyView.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            // A control the keyboard reaches below or above the view comes into it.
            Connections {
                target: root.Window.window
                function onActiveFocusItemChanged() {
                    if (root.Window.activeFocusItem)
                        Reveal.reveal(bodyView, body, root.Window.activeFocusItem, 12);
                }
            }

            Column {
                id: body
                objectName: "body"
                width: bodyView.width
                bottomPadding: 4

                ProviderSection {
                    width: parent.width
                    visible: App.popover.showClaude
                    provider: "claude"
                    title: qsTr("Claude")
                    hint: qsTr("Sign in once with Claude Code, in your browser")
                    color: Theme.orange
                    lightColor: Theme.orangeSoft
                    usage: App.popover.claude
                    topPadding: 20
                }

                ProviderSection {
                    width: parent.width
                    visible: App.popover.showOpenAI
                    provider: "openai"
                    title: qsTr("OpenAI")
                    hint: qsTr("Sign in once with Codex, in your browser")
                    color: Theme.green
                    lightColor: Theme.greenSoft
                    usage: App.popover.openai
                    topPadding: App.popover.showClaude ? 18 : 16
                }

                DeviceCard {
                    width: parent.width
                }
            }
        }

        // The footer: settings and help on the left, update and quit on the right.
        Item {
            id: footer
            objectName: "footer"
            width: parent.width
            implicitHeight: 14 + 12 + footerRow.implicitHeight + 12
            height: implicitHeight

            Hairline {
                y: 14
                width: parent.width
            }

            Row {
                id: footerRow
                x: 14
                y: 14 + 12
                width: parent.width - 28
                spacing: 8

                Row {
                    id: leftGroup
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter

                    Pill {
                        objectName: "settingsButton"
                        height: 34
                        kind: "quiet"
                        text: qsTr("Settings\u2026")
                        onClicked: App.popover.settings()
                    }

                    Pill {
                        objectName: "helpButton"
                        height: 34
                        kind: "quiet"
                        text: qsTr("Help")
                        onClicked: App.popover.help()
                    }
                }

                Item {
                    height: 1
                    width: Math.max(0, footerRow.width - leftGroup.width - rightGroup.width
                                    - 2 * footerRow.spacing)
                }

                Row {
                    id: rightGroup
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter

                    Pill {
                        objectName: "updateButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text.length > 0
                        height: 30
                        kind: "orange"
                        text: App.popover.updateButton
                        tooltip: App.popover.updateNote
                        onClicked: App.popover.openUpdate()
                    }

                    Pill {
                        objectName: "quitButton"
                        anchors.verticalCenter: parent.verticalCenter
                        height: 34
                        kind: "quiet"
                        text: qsTr("Quit")
                        textColor: Theme.ink42
                        onClicked: App.popover.quit()
                    }
                }
            }
        }
    }

    // The panel's edge, drawn over everything.
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)
    }
}
