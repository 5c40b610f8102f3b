// A figure card for the settings pages: a small label, a large one-line value that shrinks to
// 60 % before it is cut, and a coloured note.
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import "../components"

CardBackground {
    id: root

    property string label
    property string value
    property string note
    property color noteColor: Theme.ink55

    radius: 18
    fill: Theme.bgCard
    horizontalPadding: 16
    verticalPadding: 16

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Text {
            objectName: "factLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.label
            color: Qt.alpha(Theme.ink, 0.45)
            elide: Text.ElideRight
            font.family: "DM Mono"
            // Pixel sizes are whole numbers; 10.5 points go through the point size instead.
            font.pointSize: 10.5 * 72 / (Screen.logicalPixelDensity > 0
                                         ? Screen.logicalPixelDensity * 25.4 : 96)
            font.letterSpacing: 1.8
            font.capitalization: Font.AllUppercase
            Accessible.role: Accessible.StaticText
            Accessible.name: root.label
        }

        Text {
            objectName: "factValue"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.value
            color: Theme.ink
            maximumLineCount: 1
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 18
            font.family: "Inter Tight"
            font.weight: Font.Light
            font.pixelSize: 30
            font.letterSpacing: -0.8
            Accessible.role: Accessible.StaticText
            Accessible.name: root.value
        }

        Text {
            objectName: "factNote"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.note
            color: root.noteColor
            // Three cards share a page: a long note ("92% of new · 143 cycles") takes a second
            // line rather than losing its end.
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font.family: "Inter"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: root.note
        }

        // A card stretched beside a taller one keeps its text at the top.
        Item {
            Layout.fillHeight: true
        }
    }
}
