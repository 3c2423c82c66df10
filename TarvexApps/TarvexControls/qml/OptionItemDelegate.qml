import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V

// An option row: its number in a round badge, the title and an optional second line.
QQC2.ItemDelegate {
    id: row

    required property var menu
    required property var modelData
    property int index: 0
    readonly property bool isSwitch: false
    readonly property bool isObject: modelData !== null && typeof modelData === "object"

    text: isObject ? (modelData.name !== undefined ? String(modelData.name) : "")
                   : (modelData !== undefined && modelData !== null ? String(modelData) : "")
    property string subText: isObject && modelData.subText !== undefined ? String(modelData.subText) : ""

    enabled: !(isObject && modelData.enabled === false)
    width: menu ? menu.width - menu.leftMargin - menu.rightMargin : implicitWidth
    height: V.Velmora.delegateHeight
    leftPadding: 6
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0

    background: Rectangle {
        color: "transparent"
        border.width: 2
        border.color: V.Velmora.borderColor
        radius: row.height * (row.menu ? row.menu.radius : 0)
    }

    contentItem: RowLayout {
        spacing: 8

        Rectangle {
            readonly property real side: row.height - 14

            Layout.preferredWidth: side
            Layout.preferredHeight: side
            radius: side / 2
            color: row.enabled ? V.Velmora.secondaryColor : V.Velmora.color("Grey2")

            Text {
                anchors.centerIn: parent
                text: row.index + 1
                color: "white"
                font.family: V.Velmora.mainFont.family
                font.bold: true
                font.pixelSize: parent.height * 0.8 * 0.7
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Text {
                id: title
                width: parent.width
                text: row.text
                font: V.Velmora.mainFont
                color: row.enabled ? V.Velmora.primaryTextColor : V.Velmora.hintTextColor
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: row.subText !== ""
                text: row.subText
                font.family: title.font.family
                font.pixelSize: title.font.pixelSize * 0.7
                color: V.Velmora.hintTextColor
                elide: Text.ElideRight
            }
        }
    }

    onClicked: {
        if (menu && menu.enabled) {
            menu.currentIndex = index;
            menu.submitOption(index);
        }
    }
}
