import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V

// A question with a cancel and a confirm button.
Page {
    id: dialog

    property string text
    property var cancelCallback: null
    property var confirmCallback: null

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

    footer: ConfirmFooter {
        onCancelClicked: {
            if (typeof dialog.cancelCallback === "function")
                dialog.cancelCallback();
        }
        onConfirmClicked: {
            if (typeof dialog.confirmCallback === "function")
                dialog.confirmCallback();
        }
    }
}
