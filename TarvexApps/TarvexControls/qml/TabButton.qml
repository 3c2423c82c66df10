import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Velmora.Controls 1.0 as V

// A tab whose checked state shows as a line in the theme's secondary colour.
T.TabButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 40
    padding: 6

    contentItem: Text {
        text: control.text
        font: control.font
        color: V.Velmora.primaryTextColor
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: V.Velmora.borderColor

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: control.checked ? V.Velmora.secondaryColor : "transparent"
        }
    }
}
