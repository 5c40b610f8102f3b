// A rounded card behind one content item. The content (the first child) fills the card inside
// the paddings and the card takes its implicit size from it; the edge stroke is drawn over the
// content so a selected card's orange border is never hidden.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Shapes

Item {
    id: root

    property real radius: 14
    property color fill: Theme.bgCard
    property bool selected: false
    property real horizontalPadding: 0
    property real verticalPadding: 0

    default property alias content: holder.data
    readonly property real cornerRadius: Math.min(radius, width / 2, height / 2)
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 2 * horizontalPadding
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 2 * verticalPadding

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fill
    }

    // The selection wash runs corner to corner, which a Rectangle gradient cannot do.
    Shape {
        anchors.fill: parent
        visible: root.selected
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: root.width
                y2: root.height
                GradientStop {
                    position: 0
                    color: Qt.alpha(Theme.orange, 0.22)
                }
                GradientStop {
                    position: 1
                    color: Qt.alpha(Theme.orange, 0.04)
                }
            }
            startX: root.cornerRadius
            startY: 0
            PathLine {
                x: root.width - root.cornerRadius
                y: 0
            }
            PathArc {
                x: root.width
                y: root.cornerRadius
                radiusX: root.cornerRadius
                radiusY: root.cornerRadius
            }
            PathLine {
                x: root.width
                y: root.height - root.cornerRadius
            }
            PathArc {
                x: root.width - root.cornerRadius
                y: root.height
                radiusX: root.cornerRadius
                radiusY: root.cornerRadius
            }
            PathLine {
                x: root.cornerRadius
                y: root.height
            }
            PathArc {
                x: 0
                y: root.height - root.cornerRadius
                radiusX: root.cornerRadius
                radiusY: root.cornerRadius
            }
            PathLine {
                x: 0
                y: root.cornerRadius
            }
            PathArc {
                x: root.cornerRadius
                y: 0
                radiusX: root.cornerRadius
                radiusY: root.cornerRadius
            }
        }
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.leftMargin: root.horizontalPadding
        anchors.rightMargin: root.horizontalPadding
        anchors.topMargin: root.verticalPadding
        anchors.bottomMargin: root.verticalPadding
    }

    Rectangle {
        objectName: "cardStroke"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.color: root.selected ? Theme.orange : Theme.white7
        border.width: root.selected ? 1.5 : 1
    }
}
