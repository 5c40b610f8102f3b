// A one-point divider as wide as its container.
import Nuvro.Theme 1.0
import QtQuick

Rectangle {
    width: parent ? parent.width : 0
    implicitHeight: 1
    height: 1
    color: Theme.line
    Accessible.ignored: true
}
