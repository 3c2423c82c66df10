import QtQuick 2.15
import QtQuick.Controls.Basic as B
import Velmora.Controls 1.0

B.ToolBar {
    implicitHeight: 44
    background: Rectangle {
        color: Velmora.primaryColor
    }
}
