import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The payment options of a wallet's acquirer; a single one is taken at once. Choosing one makes
// the sale a QR-code sale of that wallet.
Tarvex.ListOptionsPage {
    id: page

    property var acquirer: null
    readonly property var options: acquirer && acquirer.paymentType ? acquirer.paymentType : []
    readonly property var provider: $PaymentApp.payRequestProvider

    objectName: "SelectionPaymentTypePage"
    title: qsTr("SELECIONE:")
    model: options
    abortEnabled: true
    onAbort: function () { $PaymentApp.abortPayment(); }
    onOptionSelected: function (index, item) { select(index); }

    function select(index) {
        var option = options[index];
        if (!option)
            return;
        var schema = option.paymentTypeSchema ? option.paymentTypeSchema : {};
        var list = PaymentRequest.transactionRestrictionList;
        if (list && list.length > 0)
            PaymentRequest.currentTransactionRestriction = list[0].applyToAll === true || index >= list.length
                                                           ? list[0] : list[index];
        var p = provider;
        var kind = PaymentRequest.installmentKind(schema.installmentType);
        p.installmentType = kind;
        p.acquirer = acquirer.acquirer;
        p.scheme = acquirer.scheme;
        p.wallet = acquirer.name;
        p.paymentType = Number(option.paymentType);
        p.paymentSubType = PaymentSubType.UNDEFINED;
        p.isQrCode = true;
        if (kind !== InstallmentType.NONE && kind !== InstallmentType.UNDEFINED)
            Tarvex.Launcher.push(PaymentRequest.folder + "QRCode/InstallmentNumberPage.qml", { paymentTypeSchema: schema });
        else if (p.amount === 0)
            Tarvex.Launcher.push(PaymentRequest.folder + "GetAmountPage.qml", { paymentTypeSchema: schema });
        else
            PaymentRequest.pay();
    }

    Component.onCompleted: {
        if (options.length === 1)
            DelayedCallback.setTimeout(page, function () { page.select(0); }, 0);
    }
}
