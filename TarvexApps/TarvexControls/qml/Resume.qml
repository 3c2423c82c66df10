import QtQuick 2.15
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V

// A framed summary: one row per entry of `resumeModel` ({label, value}), the label on the left
// and the value (rich text) on the right.
Item {
    id: resume

    property var resumeModel: []

    width: parent ? parent.width : implicitWidth
    implicitHeight: rows.implicitHeight + 2
    height: visible ? implicitHeight : 0

    Rectangle {
        anchors.fill: parent
        color: V.Velmora.backgroundColor
        border.width: 1
        border.color: V.Velmora.primaryColor
    }

    Column {
        id: rows

        x: 1
        y: 1
        width: parent.width - 2

        Repeater {
            model: resume.resumeModel

            delegate: RowLayout {
                required property var modelData

                width: rows.width
                spacing: 0

                Text {
                    Layout.fillWidth: true
                    Layout.margins: V.Velmora.defaultMargin / 2
                    text: modelData.label
                    font: V.Velmora.h5
                    color: V.Velmora.primaryTextColor
                    elide: Text.ElideRight
                }
                Text {
                    Layout.margins: V.Velmora.defaultMargin / 2
                    text: modelData.value
                    textFormat: Text.RichText
                    font: V.Velmora.h5
                    color: V.Velmora.primaryTextColor
                    horizontalAlignment: Text.AlignRight
                }
            }
        }
    }
}
