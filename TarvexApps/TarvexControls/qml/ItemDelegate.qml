import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V

// A list row: a bold title over an optional second line, with a chevron while it can be
// clicked.
QQC2.ItemDelegate {
    id: control

    property string subText
    property bool clickable: true

    width: parent ? parent.width : implicitWidth
    implicitHeight: 41
    height: 41
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    enabled: clickable

    contentItem: Item {
        Text {
            id: title
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.top: parent.top
            height: control.subText !== "" ? parent.height / 2 : parent.height
            text: control.text
            font.family: control.font.family
            font.pixelSize: control.font.pixelSize
            font.bold: true
            color: V.Velmora.primaryTextColor
            elide: Text.ElideRight
            verticalAlignment: control.subText !== "" ? Text.AlignBottom : Text.AlignVCenter
        }

        Text {
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.top: title.bottom
            anchors.bottom: parent.bottom
            visible: control.subText !== ""
            text: control.subText
            font: V.Velmora.h6
            color: V.Velmora.hintTextColor
            elide: Text.ElideRight
            verticalAlignment: Text.AlignTop
        }

        V.Icon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: control.clickable ? 32 : 0
            height: 32
            size: 32
            visible: control.clickable
            name: "chevron-right"
            color: V.Velmora.hintTextColor
        }
    }
}
