// A settings page's heading: an orange eyebrow over a large light title that wraps onto as many
// lines as it needs.
import Nuvro.Theme 1.0
import QtQuick
import "../components"

Column {
    id: root

    property string eyebrow
    property string title

    spacing: 12

    Eyebrow {
        objectName: "pageEyebrow"
        text: root.eyebrow
        color: Theme.orangeSoft
        size: 12
    }

    Text {
        objectName: "pageTitleText"
        textFormat: Text.PlainText
        width: root.width
        text: root.title
        color: Theme.ink
        wrapMode: Text.WordWrap
        font.family: "Inter Tight"
        font.weight: Font.Light
        font.pixelSize: 38
        font.letterSpacing: -1.4
        Accessible.role: Accessible.StaticText
        Accessible.name: root.title
    }
}
