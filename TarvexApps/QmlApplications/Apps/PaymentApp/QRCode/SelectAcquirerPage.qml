import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/QmlApplications/Apps/PaymentApp"
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The acquirers of a wallet option; a single one is taken at once.
Tarvex.ListOptionsPage {
    id: page

    property var walletOption: null
    property var acquirers: []

    objectName: "SelectAcquirerPage"
    title: qsTr("SELECIONE:")
    model: acquirers
    abortEnabled: true
    onAbort: function () { $PaymentApp.abortPayment(); }
    onOptionSelected: function (index, item) { select(index); }

    function select(index) {
        var acquirer = acquirers[index];
        if (acquirer)
            Tarvex.Launcher.push(PaymentRequest.folder + "QRCode/SelectionPaymentTypePage.qml", { acquirer: acquirer });
    }

    Component.onCompleted: {
        DelayedCallback.setTimeout(page, function () {
            page.acquirers = page.walletOption && page.walletOption.acquirers ? page.walletOption.acquirers : [];
            if (page.acquirers.length === 1)
                page.select(0);
        }, 0);
    }
}
