import QtQuick 2.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// A window like the program's main window (300 x 375): the title bar follows the page on
// top of the stack, Escape and Backspace act on it, and a strip at the bottom names the
// environment.
V.ApplicationWindow {
    id: window

    property alias stackView: stack
    property alias toolBar: bar
    readonly property Item page: stack.currentItem

    width: 300
    height: 375
    title: "Tarvex"

    background: Rectangle {
        color: V.Velmora.backgroundColor
        border.width: 5
        border.color: V.Velmora.primaryColor
        radius: 5
    }

    header: Item {
        implicitHeight: bar.visible ? bar.implicitHeight + 5 : 5

        Tarvex.ToolBar {
            id: bar
            y: 5
            width: parent.width
            title: window.page && window.page.title !== undefined ? window.page.title : ""
            visible: !window.page || window.page.toolbarVisible !== false
            leftIcon: stack.depth > 1 && window.page && window.page.popEnabled === true ? "chevron-left" : ""
            rightIcon: window.page && window.page.abortEnabled === true ? "cancel" : ""
            onLeftClicked: window.page.pop()
            onRightClicked: window.page.abort()
        }
    }

    Tarvex.StackView {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.bottomMargin: 5

        Keys.onPressed: function (event) {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Cancel) {
                if (bar.rightIcon !== "")
                    bar.clickRight();
                else if (bar.leftIcon !== "")
                    Tarvex.Launcher.close();
                event.accepted = true;
            } else if (event.key === Qt.Key_Backspace) {
                bar.clickLeft();
                event.accepted = true;
            }
        }
    }

    footer: Rectangle {
        implicitHeight: 20
        color: V.Velmora.primaryColor

        Text {
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            text: "test (" + (typeof $environment === "undefined" ? "-" : $environment) + ")"
            color: "white"
            font.pixelSize: parent.height * 0.8
        }
    }
}
