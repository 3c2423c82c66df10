import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V

// A message with one confirm button.
Page {
    id: dialog

    property string text
    property var okayPressedCallback: null

    title: qsTr("Aviso")

    function okay() {
        if (typeof okayPressedCallback === "function")
            okayPressedCallback();
    }

    QQC2.Label {
        anchors.fill: parent
        anchors.margins: V.Velmora.defaultMargin
        text: dialog.text
        font: V.Velmora.h4
        color: V.Velmora.primaryTextColor
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    footer: Footer {
        ButtonConfirm {
            id: okButton
            onClicked: dialog.okay()
            Keys.onReturnPressed: dialog.okay()
            Keys.onEnterPressed: dialog.okay()
            Component.onCompleted: forceActiveFocus()
        }
    }
}
