import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// Offers the cardholder's copy; reports when it is printed or declined.
Tarvex.Page {
    id: page

    property var receipt: []

    signal printFinished()

    title: qsTr("Recibo")
    popEnabled: false
    toolbarVisible: !printable.visible

    Tarvex.Printable {
        id: printable
        visible: false
        logo: typeof $MerchantSettings !== "undefined" ? $MerchantSettings.getCustomLogoPath() : ""
        onPrintFinished: page.printFinished()
    }

    QQC2.Label {
        anchors.centerIn: parent
        width: parent.width * 0.9
        text: qsTr("Deseja imprimir a via do cliente?")
        font: V.Velmora.h4
        color: V.Velmora.primaryTextColor
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    footer: Tarvex.ConfirmFooter {
        onCancelClicked: page.printFinished()
        onConfirmClicked: {
            // The loading page stays under the printable's own pages, so nothing flickers.
            var loading = Tarvex.Launcher.push("qrc:/Tarvex/Controls/Loading.qml",
                                               { inProgressMessage: qsTr("Imprimindo...") });
            loading.start();
            if (printable.text === "")
                page.printFinished();
            else
                printable.printReceipt();
        }
    }

    Component.onCompleted: {
        var text = "";
        for (var i = 0; i < receipt.length; ++i)
            text += receipt[i] + "\n";
        printable.text = text;
    }
}
