// One provider's card on the History page: its name and legend, then its 5-hour and weekly
// windows over the span as lines (the one that binds now thicker), where each started again as
// thin vertical marks, each line's peak, and the reading under the pointer or the arrow keys.
// It draws the `chart` map of `App.history.charts` and asks `App.history.pointAt` for readings.
pragma ComponentBehavior: Bound
import Nuvro.App 1.0
import Nuvro.Theme 1.0
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import "../../components"

CardBackground {
    id: root

    /// {provider, title, summary, note, series: [...]} from the page.
    property var chart: ({})
    /// The span's day lines [{x, text}].
    property var ticks: []
    /// The provider's colour (the 5-hour line) and its light form (the weekly line).
    property color accent
    property color accentSoft

    readonly property string provider: chart.provider || ""
    readonly property var series: chart.series || []
    /// The line the arrow keys walk: the one that binds, else the first with readings.
    readonly property int lead: {
        let at = series.findIndex(s => s.binding && s.points.length > 0);
        if (at < 0)
            at = series.findIndex(s => s.points.length > 0);
        return Math.max(0, at);
    }
    /// Where the reading is shown, 0..1 over the span; below 0 while none is.
    property real cursor: -1
    readonly property var readings: {
        if (cursor < 0 || series.length === 0)
            return [];
        return series.map(s => App.history.pointAt(root.provider, s.name, root.cursor))
                     .filter(r => !!r);
    }

    function lineColor(index) {
        return index === 0 ? root.accent : root.accentSoft;
    }

    objectName: provider + "HistoryCard"
    radius: 18
    fill: Theme.bgCard
    horizontalPadding: 18
    verticalPadding: 16

    ColumnLayout {
        width: parent.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                color: root.accent
                Accessible.ignored: true
            }

            Text {
                objectName: root.provider + "HistoryTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.chart.title || ""
                color: root.accentSoft
                font.family: "DM Mono"
                font.pixelSize: 12
                font.letterSpacing: 2
                font.capitalization: Font.AllUppercase
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Repeater {
                model: root.series

                delegate: Row {
                    id: legend

                    required property var modelData
                    required property int index

                    objectName: root.provider + "_" + modelData.name + "Legend"
                    spacing: 6

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: legend.modelData.binding ? 3 : 1.5
                        radius: height / 2
                        color: root.lineColor(legend.index)
                        Accessible.ignored: true
                    }

                    Text {
                        objectName: "legendLabel"
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: legend.modelData.binding ? qsTr("%1 · binds now").arg(legend.modelData.label)
                                                       : legend.modelData.label
                        color: legend.modelData.binding ? Theme.ink : Theme.ink55
                        font.family: "Inter"
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        // The chart: one Tab stop that says the whole chart, and whose arrows walk its readings.
        Item {
            id: plotArea

            readonly property real axisWidth: 36
            readonly property real plotWidth: width - axisWidth
            readonly property real plotHeight: 132

            function xAt(fraction) {
                return axisWidth + fraction * plotWidth;
            }
            function yAt(fraction) {
                return (1 - fraction) * plotHeight;
            }
            function step(by) {
                const lead = root.series[root.lead];
                if (!lead)
                    return;
                const from = root.cursor < 0 ? (by > 0 ? 0 : 1) : root.cursor;
                const reading = App.history.pointAt(root.provider, lead.name, from,
                                                    root.cursor < 0 ? 0 : by);
                if (reading)
                    root.cursor = reading.x;
            }

            objectName: root.provider + "Chart"
            Layout.fillWidth: true
            implicitHeight: summary.y + summary.implicitHeight

            activeFocusOnTab: true
            Accessible.role: Accessible.Chart
            Accessible.name: root.chart.summary || ""
            Accessible.description: root.readings.map(r => r.text).join("; ")
            Accessible.focusable: true
            Keys.onLeftPressed: step(-1)
            Keys.onRightPressed: step(1)
            Keys.onEscapePressed: root.cursor = -1
            onActiveFocusChanged: {
                if (!activeFocus && !hover.hovered)
                    root.cursor = -1;
            }

            FocusRing {
                cornerRadius: 8
            }

            // The percent lines: 0, 50 and 100 %, with amber and red at 75 and 90 %.
            Repeater {
                model: [{ "at": 0, "text": "0%" }, { "at": 0.5, "text": "50%" },
                        { "at": 1, "text": "100%" }]

                delegate: Item {
                    id: gridLine

                    required property var modelData

                    Rectangle {
                        x: plotArea.axisWidth
                        y: plotArea.yAt(gridLine.modelData.at)
                        width: plotArea.plotWidth
                        height: 1
                        color: Theme.ink42
                        opacity: 0.35
                    }

                    Text {
                        objectName: "axisLabel"
                        textFormat: Text.PlainText
                        width: plotArea.axisWidth - 8
                        y: plotArea.yAt(gridLine.modelData.at) - height / 2
                        horizontalAlignment: Text.AlignRight
                        text: gridLine.modelData.text
                        color: Theme.ink42
                        font.family: "DM Mono"
                        font.pixelSize: 10
                        Accessible.ignored: true
                    }
                }
            }

            Repeater {
                model: [{ "at": 0.75, "tone": "amber" }, { "at": 0.9, "tone": "red" }]

                delegate: Rectangle {
                    required property var modelData

                    x: plotArea.axisWidth
                    y: plotArea.yAt(modelData.at)
                    width: plotArea.plotWidth
                    height: 1
                    color: Theme.levelColor(modelData.tone, Theme.ink42)
                    opacity: 0.3
                }
            }

            // The day lines and their names under the chart.
            Repeater {
                model: root.ticks

                delegate: Item {
                    id: tick

                    required property var modelData

                    Rectangle {
                        x: plotArea.xAt(tick.modelData.x)
                        width: 1
                        height: plotArea.plotHeight
                        color: Theme.line
                    }

                    Text {
                        objectName: "tickLabel"
                        textFormat: Text.PlainText
                        // After its line, under the day (or week) it begins.
                        x: Math.min(plotArea.width - width, plotArea.xAt(tick.modelData.x) + 4)
                        y: plotArea.plotHeight + 6
                        text: tick.modelData.text
                        color: Theme.ink42
                        font.family: "DM Mono"
                        font.pixelSize: 10
                        Accessible.ignored: true
                    }
                }
            }

            // Where each window started again.
            Repeater {
                model: root.series

                delegate: Item {
                    id: marks

                    required property var modelData
                    required property int index

                    Repeater {
                        model: marks.modelData.resets

                        delegate: Rectangle {
                            required property real modelData

                            objectName: root.provider + "_" + marks.modelData.name + "Reset"
                            x: Math.round(plotArea.xAt(modelData))
                            width: 1
                            height: plotArea.plotHeight
                            color: root.lineColor(marks.index)
                            opacity: 0.4
                        }
                    }
                }
            }

            Repeater {
                model: root.series

                delegate: Shape {
                    id: line

                    required property var modelData
                    required property int index

                    objectName: root.provider + "_" + modelData.name + "Series"
                    anchors.fill: parent
                    visible: modelData.points.length > 0
                    // Drawn after the other line when binding, so it is never under it.
                    z: modelData.binding ? 2 : 1
                    antialiasing: true

                    ShapePath {
                        strokeColor: root.lineColor(line.index)
                        strokeWidth: line.modelData.binding ? 2.5 : 1.5
                        fillColor: "transparent"
                        joinStyle: ShapePath.RoundJoin
                        capStyle: ShapePath.RoundCap

                        PathPolyline {
                            path: line.modelData.path.map(p => Qt.point(plotArea.xAt(p.x),
                                                                         plotArea.yAt(p.y)))
                        }
                    }
                }
            }

            // Each line's highest reading, in its level's colour.
            Repeater {
                model: root.series

                delegate: Rectangle {
                    id: peak

                    required property var modelData
                    required property int index
                    readonly property var point: modelData.peak

                    objectName: root.provider + "_" + modelData.name + "Peak"
                    visible: !!point
                    z: 3
                    x: point ? plotArea.xAt(point.x) - width / 2 : 0
                    y: point ? plotArea.yAt(point.y) - height / 2 : 0
                    width: 7
                    height: 7
                    radius: 3.5
                    color: point ? Theme.levelColor(point.level, root.lineColor(index))
                                 : "transparent"
                    border.width: 1.5
                    border.color: Theme.bgCard
                }
            }

            // The reading under the pointer or the arrow keys.
            Rectangle {
                objectName: root.provider + "Cursor"
                visible: root.readings.length > 0
                z: 4
                x: plotArea.xAt(root.cursor)
                width: 1
                height: plotArea.plotHeight
                color: Theme.ink55
            }

            Repeater {
                model: root.readings

                delegate: Rectangle {
                    required property var modelData

                    z: 5
                    x: plotArea.xAt(modelData.x) - width / 2
                    y: plotArea.yAt(modelData.y) - height / 2
                    width: 9
                    height: 9
                    radius: 4.5
                    color: Theme.ink
                    border.width: 2
                    border.color: Theme.bgCard
                }
            }

            Rectangle {
                id: readingBox
                objectName: root.provider + "Reading"
                visible: root.readings.length > 0
                z: 6
                // Beside the cursor, on whichever side has the room.
                x: {
                    const at = plotArea.xAt(Math.max(0, root.cursor));
                    return at + 10 + width <= plotArea.width ? at + 10 : at - 10 - width;
                }
                y: 4
                width: readingColumn.implicitWidth + 16
                height: readingColumn.implicitHeight + 10
                radius: 8
                color: Theme.bgPanel
                border.width: 1
                border.color: Theme.lineStrong

                Column {
                    id: readingColumn
                    x: 8
                    y: 5
                    spacing: 2

                    Repeater {
                        model: root.readings

                        delegate: Text {
                            required property var modelData

                            objectName: "readingText"
                            textFormat: Text.PlainText
                            text: modelData.text
                            color: Theme.ink
                            font.family: "DM Mono"
                            font.pixelSize: 11
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }

            // The chart in words, as the chart's name says it to a screen reader.
            Text {
                id: summary
                objectName: root.provider + "Summary"
                textFormat: Text.PlainText
                x: plotArea.axisWidth
                y: plotArea.plotHeight + 28
                width: plotArea.plotWidth
                text: root.chart.summary || ""
                color: Theme.ink55
                wrapMode: Text.WordWrap
                font.family: "Inter"
                font.pixelSize: 12
                Accessible.ignored: true
            }

            HoverHandler {
                id: hover
                onPointChanged: {
                    if (!hovered)
                        return;
                    if (point.position.y > plotArea.plotHeight + 20) {
                        if (!plotArea.activeFocus)
                            root.cursor = -1;
                        return;
                    }
                    const fraction = (point.position.x - plotArea.axisWidth) / plotArea.plotWidth;
                    root.cursor = Math.max(0, Math.min(1, fraction));
                }
                onHoveredChanged: {
                    if (!hovered && !plotArea.activeFocus)
                        root.cursor = -1;
                }
            }
        }

        Text {
            objectName: root.provider + "Note"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            // A model's name comes from the provider: plain text, never markup.
            text: root.chart.note || ""
            color: Theme.ink70
            wrapMode: Text.WordWrap
            font.family: "Inter"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
