import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V

// A full-screen result (approved, denied, ...) that closes the running app after `timeout`
// milliseconds (-1: never).
Page {
    id: page

    required property string gifPath
    required property string iconName
    property bool usingGif: V.Velmora.enableEffect
    property color backgroundColor
    property color textColor
    property string message
    property int timeout: 5000

    toolbarVisible: false
    popEnabled: false
    abortEnabled: false

    background: Rectangle {
        color: page.backgroundColor
    }

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        width: parent.width
        spacing: V.Velmora.defaultMargin

        AnimatedImage {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: page.width / 2
            Layout.preferredHeight: page.width / 2
            visible: page.usingGif
            source: page.usingGif ? page.gifPath : ""
            fillMode: Image.PreserveAspectFit
            playing: visible
        }

        V.Icon {
            id: icon
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            size: 200
            visible: !page.usingGif
            name: page.iconName
            color: page.textColor

            SequentialAnimation on opacity {
                running: icon.visible
                loops: Animation.Infinite
                NumberAnimation { to: 0; duration: 1000 }
                NumberAnimation { to: 1; duration: 1500 }
                PauseAnimation { duration: 500 }
            }
        }

        QQC2.Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: content.width - 20
            text: page.message
            color: page.textColor
            font: V.Velmora.h3
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Timer {
        id: closeTimer
        objectName: "closeTimer"
        interval: page.timeout
        repeat: false
        onTriggered: Launcher.close()
    }

    function restartCloseTimer() {
        if (timeout !== -1 && visible)
            closeTimer.restart();
    }

    onVisibleChanged: {
        if (visible)
            restartCloseTimer();
        else
            closeTimer.stop();
    }
    Component.onCompleted: restartCloseTimer()
}
