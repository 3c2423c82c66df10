import QtQuick
import QtQuick.Templates as T
import Velmora.Controls 1.0

// The kit's button: a filled rounded box in `palette.button` with the icon named by
// `icon.name` beside the text. A flat button is transparent with its text in the button's
// colour; flat and highlighted together draw a 2-pixel outline.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    horizontalPadding: 12
    spacing: 6
    icon.width: 20
    icon.height: 20
    palette.button: Velmora.primaryColor
    palette.buttonText: Velmora.foregroundColor

    readonly property color fillColor: control.enabled ? control.palette.button : Velmora.buttonDisabledColor
    readonly property color textColor: control.flat ? control.fillColor : control.palette.buttonText

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            // The direction is the control's; mirroring inherited from the control would undo it.
            LayoutMirroring.enabled: false
            layoutDirection: control.mirrored ? Qt.RightToLeft : Qt.LeftToRight

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: control.icon.name
                visible: name !== ""
                size: control.icon.width
                color: control.textColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                visible: text !== ""
                font: control.font
                color: control.textColor
            }
        }
    }

    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 40
        radius: 4
        color: control.flat ? "transparent" : control.fillColor
        border.width: control.flat && control.highlighted ? 2 : 0
        border.color: control.fillColor
    }
}
