import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// The QR code of a QR-code cancellation.
Tarvex.Page {
    id: page

    readonly property alias imageSource: image.source

    objectName: "CancelationQRCodePage"
    title: qsTr("Cancelamento")
    popEnabled: false
    abortEnabled: true
    onAbort: function () { $PPComp.abort(); }

    Connections {
        target: $CancelationApp
        function onQrCodeGenerated(data) { image.source = "image://QRCode/" + data; }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width * 0.9
        spacing: V.Velmora.defaultMargin

        QQC2.BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: image.source == ""
            running: visible
        }
        QQC2.Label {
            width: parent.width
            visible: image.source == ""
            text: qsTr("Processando")
            horizontalAlignment: Text.AlignHCenter
            font: V.Velmora.h5
            color: V.Velmora.primaryTextColor
        }
        Image {
            id: image
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 200
            visible: source != ""
            sourceSize.width: 200
            sourceSize.height: 200
            cache: false
        }
        QQC2.Label {
            width: parent.width
            visible: image.source != ""
            text: qsTr("Utilize um aplicativo compátivel para fazer a leitura do QRCode")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: V.Velmora.h6
            color: V.Velmora.primaryTextColor
        }
    }
}
