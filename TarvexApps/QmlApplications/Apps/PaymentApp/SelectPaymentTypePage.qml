import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The payment types of the merchant; a single one is taken at once.
Tarvex.ListOptionsPage {
    id: page

    // A card was presented: only card types are offered (as for the test sale).
    property bool cardTypesOnly: false
    // Shown as the root page's own content.
    property bool inRoot: false

    readonly property var options: d.options()
    readonly property var provider: $PaymentApp.payRequestProvider

    objectName: "SelectPaymentTypePage"
    title: qsTr("SELECIONE:")
    model: options
    popEnabled: !PaymentRequest.isZevoro && provider.amount > 0
    onPop: function () {
        provider.paymentType = PaymentType.ASK_USER;
        if (provider.operationType === PayOperationType.PRE_AUTHORIZATION_CAPTURE && $PaymentApp.waitsForUpdateRequest())
            $PaymentApp.updateRequestFinished(0, 0, 0, 0);
        else if (page.inRoot)
            Tarvex.Launcher.close();
        else
            Tarvex.Launcher.pop();
    }
    abortEnabled: true
    onAbort: function () {
        if ($PaymentApp.paymentInProgress() || PaymentRequest.isZevoro)
            $PaymentApp.abortPayment();
        else
            Tarvex.Launcher.close();
    }

    onOptionSelected: function (index, item) { select(index); }

    // Shows the next page: in place of this one when this one offered a single option (it was
    // never really seen), else above it.
    function show(url, properties) {
        if (options.length === 1 && !inRoot)
            Tarvex.Launcher.replace(url, properties);
        else
            Tarvex.Launcher.push(url, properties);
    }

    function select(index) {
        var option = options[index];
        if (!option)
            return;
        var p = provider;
        var type = Number(option.paymentType);
        p.paymentType = type;
        if (type === PaymentType.PIX) {
            p.acquirer = option.acquirer;
            p.scheme = option.scheme;
        }
        // A sale without installments (the test sale) takes credit at sight.
        var atSight = type === PaymentType.CREDIT && !$PaymentApp.offersInstallments();
        if (atSight)
            p.installmentType = InstallmentType.NONE;
        if (type === PaymentType.WALLET)
            Tarvex.Launcher.push(PaymentRequest.folder + "QRCode/SelectAcquirerPage.qml", { walletOption: option });
        else if (type === PaymentType.CREDIT && !atSight)
            show(PaymentRequest.folder + "SelectInstallmentTypePage.qml", {});
        else if (p.amount === 0)
            show(PaymentRequest.folder + "GetAmountPage.qml", {});
        else
            PaymentRequest.pay();
    }

    QtObject {
        id: d

        function options() {
            var all = typeof $MerchantSettings !== "undefined" ? $MerchantSettings.getPaymentTypes() : [];
            var cardTypesOnly = page.cardTypesOnly || !$PaymentApp.offersQrCodePayments();
            var kept = [];
            for (var i = 0; i < all.length; ++i) {
                var type = Number(all[i].paymentType);
                if (cardTypesOnly && (type === PaymentType.WALLET || type === PaymentType.PIX))
                    continue;
                kept.push(all[i]);
            }
            return kept;
        }
    }

    Component.onCompleted: {
        if (options.length === 1)
            DelayedCallback.setTimeout(page, function () { page.select(0); }, 0);
    }
}
