// The settings window's content: the sidebar of tabs and the scrolling page of the selected tab.
// It binds to `App` (its version line) and `App.settings` (the selected tab).
pragma ComponentBehavior: Bound
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../components"
import "../components/Reveal.js" as Reveal

Rectangle {
    id: root

    /// The page file of each tab, beside this one.
    readonly property var pages: ({
        "general": "GeneralPage.qml",
        "nuvro": "NuvroPage.qml",
        "accounts": "AccountsPage.qml",
        "history": "HistoryPage.qml",
        "about": "AboutPage.qml"
    })

    width: 820
    height: 580
    color: Theme.bgDeep

    Rectangle {
        id: sidebar
        objectName: "sidebar"
        width: 210
        height: parent.height
        color: Theme.bgPanel

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.line
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 4

            Row {
                objectName: "sidebarHeader"
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.topMargin: 46
                Layout.bottomMargin: 18
                spacing: 10

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Accessible.ignored: true
                    Repeater {
                        model: 2
                        Rectangle {
                            width: 7
                            height: 15
                            radius: 3.5
                            color: Theme.orange
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NUVRO"
                    color: Theme.orange
                    font.family: "Inter"
                    font.weight: Font.Medium
                    font.pixelSize: 15
                    font.letterSpacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                DemoBadge {
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Repeater {
                id: tabs

                model: App.settings.tabs

                delegate: Rectangle {
                    id: tab

                    required property var modelData
                    required property int index
                    readonly property bool selected: App.settings.tab === modelData.value

                    function select() {
                        App.settings.tab = modelData.value;
                    }

                    // Up and Down go to the neighbouring tab and show its page, as a tab list does.
                    function move(by) {
                        const next = tabs.itemAt(index + by);
                        if (next) {
                            App.settings.tab = App.settings.tabs[index + by].value;
                            next.forceActiveFocus(Qt.TabFocusReason);
                        }
                    }

                    objectName: "tab_" + modelData.value
                    Layout.fillWidth: true
                    Layout.preferredHeight: 38
                    radius: 10
                    color: selected ? Qt.alpha(Theme.orange, 0.16)
                                    : "transparent"
                    border.width: selected ? 1 : 0
                    border.color: Qt.alpha(Theme.orange, 0.35)

                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.title
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: select()
                    Accessible.focusable: true
                    activeFocusOnTab: true
                    Keys.onSpacePressed: select()
                    Keys.onReturnPressed: select()
                    Keys.onEnterPressed: select()
                    Keys.onUpPressed: move(-1)
                    Keys.onDownPressed: move(1)

                    FocusRing {
                        cornerRadius: tab.radius
                    }

                    Text {
                        objectName: "tabLabel"
                        textFormat: Text.PlainText
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: tab.modelData.title
                        color: tab.selected ? Theme.ink : Theme.ink70
                        elide: Text.ElideRight
                        font.family: "Inter"
                        font.weight: tab.selected ? Font.Medium : Font.Normal
                        font.pixelSize: 14
                        Accessible.ignored: true
                    }

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: tab.select()
                    }
                }
            }

            Item {
                Layout.fillHeight: true
            }

            Text {
                objectName: "versionLine"
                textFormat: Text.PlainText
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 16
                text: App.versionLine
                color: Qt.alpha(Theme.ink, 0.35)
                font.family: "DM Mono"
                font.pixelSize: 11
                font.letterSpacing: 1.5
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // No scroll bars: the page scrolls with the wheel and by dragging.
    Flickable {
        id: pageArea
        objectName: "pageArea"
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: page.height + 34 + 30

        // A control the keyboard reaches below or above the view comes into it.
        Connections {
            target: root.Window.window
            function onActiveFocusItemChanged() {
                if (root.Window.activeFocusItem)
                    Reveal.reveal(pageArea, page, root.Window.activeFocusItem, 16);
            }
        }

        Loader {
            id: page
            objectName: "pageLoader"
            x: 36
            y: 34
            width: pageArea.width - 72
            source: root.pages[App.settings.tab] || ""
        }
    }
}
