// A one-point divider as wide as its container.
// Before QtQuick, whose own Palette type would hide the app's palette otherwise.
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    width: parent ? parent.width : 0
    implicitHeight: 1
    height: 1
    color: Palette.line
    Accessible.ignored: true
}
