import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/QmlApplications/Apps/PaymentApp"

// The QR code of a QR-code sale while the customer pays it.
Tarvex.Page {
    id: page

    readonly property alias imageSource: image.source

    objectName: "QRCodePage"
    title: qsTr("Venda")
    popEnabled: false
    abortEnabled: true
    onAbort: function () { $PPComp.abort(); }
    header: PaymentRequestResume {}

    Connections {
        target: $PaymentApp
        function onQrCodeGenerated(data) { image.source = "image://QRCode/" + data; }
    }

    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        // The typed-data prompt (the customer's document) pushed over this page is removed
        // once answered.
        function onGetClearDataFinished(clearData) {
            if (Tarvex.Launcher.view && Tarvex.Launcher.view.currentItem !== page)
                Tarvex.Launcher.pop();
        }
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
            text: qsTr("Gerando QRCode")
            horizontalAlignment: Text.AlignHCenter
            font: V.Velmora.h5
            color: V.Velmora.primaryTextColor
        }
        Image {
            id: image
            anchors.horizontalCenter: parent.horizontalCenter
            width: 150
            height: 150
            visible: source != ""
            sourceSize.width: 150
            sourceSize.height: 150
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
