import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"

// The kind of a credit sale: from the card product's restrictions when there are some (sorted
// "None", "Merchant", "Issuer"; one restriction that applies to all gives the default kinds),
// else the default kinds.
Tarvex.ListOptionsPage {
    id: page

    readonly property var provider: $PaymentApp.payRequestProvider
    readonly property var restrictions: d.sorted(PaymentRequest.transactionRestrictionList)
    readonly property bool singleRestriction: restrictions.length > 0 && restrictions[0].applyToAll === true
    readonly property var options: d.options()

    objectName: "SelectInstallmentTypePage"
    title: qsTr("Crédito")
    model: options
    popEnabled: provider.amount > 0
    onPop: function () {
        provider.installmentType = InstallmentType.NONE;
        // Shown for the card payment's update request, this page is the first one: going back
        // ends the sale. Within the operator's choice it goes back to the payment types.
        if ($PaymentApp.waitsForUpdateRequest())
            $PaymentApp.updateRequestFinished(0, 0, 0, 0);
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

    function select(index) {
        var option = options[index];
        if (!option)
            return;
        if (restrictions.length > 0)
            PaymentRequest.currentTransactionRestriction = singleRestriction ? restrictions[0] : restrictions[index];
        provider.installmentType = option.kind;
        if (option.kind !== InstallmentType.NONE)
            Tarvex.Launcher.push(PaymentRequest.folder + "InstallmentNumberPage.qml", {});
        else if (provider.amount === 0)
            Tarvex.Launcher.push(PaymentRequest.folder + "GetAmountPage.qml", {});
        else
            PaymentRequest.pay();
    }

    QtObject {
        id: d

        function name(kind) {
            if (kind === InstallmentType.NONE)
                return qsTr("À Vista");
            if (kind === InstallmentType.MERCHANT)
                return qsTr("Parcelado s/ juros");
            return qsTr("Parcelado c/ juros");
        }

        function sorted(list) {
            if (!list || list.length === undefined)
                return [];
            var copy = [];
            for (var i = 0; i < list.length; ++i)
                copy.push(list[i]);
            var order = function (restriction) {
                var kind = PaymentRequest.installmentKind(restriction.installmentType);
                return kind === InstallmentType.UNDEFINED ? 3 : kind;
            };
            // A stable sort: equal kinds keep their order.
            return copy.map(function (r, i) { return { r: r, i: i }; })
                       .sort(function (a, b) { return order(a.r) - order(b.r) || a.i - b.i; })
                       .map(function (e) { return e.r; });
        }

        function options() {
            var list = [];
            if (page.restrictions.length > 0 && !page.singleRestriction) {
                for (var i = 0; i < page.restrictions.length; ++i) {
                    var kind = PaymentRequest.installmentKind(page.restrictions[i].installmentType);
                    list.push({ name: name(kind), kind: kind });
                }
                return list;
            }
            list.push({ name: name(InstallmentType.NONE), kind: InstallmentType.NONE });
            list.push({ name: name(InstallmentType.MERCHANT), kind: InstallmentType.MERCHANT });
            if (typeof $MerchantSettings !== "undefined" && $MerchantSettings.issuerInstallmentSupported())
                list.push({ name: name(InstallmentType.ISSUER), kind: InstallmentType.ISSUER });
            return list;
        }
    }
}
