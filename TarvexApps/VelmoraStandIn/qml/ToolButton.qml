import QtQuick 2.15
import QtQuick.Controls.Basic as B
import Velmora.Controls 1.0

// A flat button of the tool bar that shows a kit icon by name (`icon.name`), or its text.
B.ToolButton {
    id: control

    implicitWidth: Math.max(44, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 44
    icon.width: 28
    icon.height: 28
    icon.color: Velmora.foregroundColor

    readonly property color tint: control.icon.color

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: control.icon.name
                visible: name !== ""
                size: control.icon.width
                color: control.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                visible: text !== ""
                font: control.font
                color: control.tint
            }
        }
    }

    background: Rectangle {
        radius: 4
        color: control.down ? Qt.rgba(1, 1, 1, 0.25) : "transparent"
    }
}
