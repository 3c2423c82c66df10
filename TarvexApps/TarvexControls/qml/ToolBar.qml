import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V

// The title bar: an optional icon button on each side of a centred white title.
V.ToolBar {
    id: bar

    property string title
    property string leftIcon
    property string rightIcon
    readonly property bool leftMouseHovering: leftButton.hovered
    readonly property bool rightMouseHovering: rightButton.hovered
    readonly property bool anyButton: leftIcon !== "" || rightIcon !== ""

    signal leftClicked()
    signal rightClicked()

    function clickLeft() {
        if (leftIcon !== "" && leftButton.enabled)
            leftClicked();
    }

    function clickRight() {
        if (rightIcon !== "" && rightButton.enabled)
            rightClicked();
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredWidth: bar.anyButton ? 50 : 0
            Layout.fillHeight: true

            V.ToolButton {
                id: leftButton
                anchors.centerIn: parent
                icon.name: bar.leftIcon
                visible: bar.leftIcon !== ""
                onClicked: bar.leftClicked()
            }
        }

        QQC2.Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: bar.title
            color: "white"
            font: V.Velmora.h4
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Item {
            Layout.preferredWidth: bar.anyButton ? rightButton.implicitWidth : 0
            Layout.fillHeight: true

            V.ToolButton {
                id: rightButton
                anchors.centerIn: parent
                icon.name: bar.rightIcon
                visible: bar.rightIcon !== ""
                onClicked: bar.rightClicked()
            }
        }
    }
}
