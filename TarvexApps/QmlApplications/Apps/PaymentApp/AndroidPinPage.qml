import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/QmlApplications/Apps/PaymentApp"

// The PIN pad's texts in large type while the PIN is typed on a terminal that is the PIN pad.
Tarvex.Page {
    id: page

    property string message: qsTr("Senha")

    objectName: "AndroidPinPage"
    title: PaymentRequest.paymentTypeLabel()
    popEnabled: false
    abortEnabled: false

    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        function onUpdatePinData(message, pinLength) { page.message = message; }
        function onNotification(message, status, command) { page.message = message; }
    }

    QQC2.Label {
        anchors.centerIn: parent
        width: parent.width * 0.9
        text: page.message
        font.pixelSize: 28
        color: V.Velmora.primaryTextColor
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
}
