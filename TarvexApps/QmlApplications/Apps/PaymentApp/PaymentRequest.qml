pragma Singleton
import QtQuick 2.15
import Tarvex.Enums 1.0

// The sale that the sale app's pages build, shared by all of them. The sale itself lives in
// "$PaymentApp.payRequestProvider", which is replaced after every payment: it is always reached
// through "$PaymentApp", never kept.
QtObject {
    id: request

    // True in the integration flow ("$Zevoro" present); the root page sets it when created.
    property bool isZevoro: typeof $Zevoro !== "undefined"
    // The product's restrictions of the running update request, and the one chosen.
    property var transactionRestrictionList: undefined
    property var currentTransactionRestriction: undefined

    readonly property string folder: "qrc:/QmlApplications/Apps/PaymentApp/"
    readonly property var provider: typeof $PaymentApp !== "undefined" ? $PaymentApp.payRequestProvider : null
    readonly property real installmentAmount: provider && provider.installmentNumber > 0
                                              ? provider.amount / provider.installmentNumber
                                              : (provider ? provider.amount : 0)

    function formatAmount(value) {
        return (Number(value) / 100).toLocaleCurrencyString(Qt.locale("pt_BR"));
    }

    function paymentTypeLabel() {
        var p = provider;
        if (!p)
            return qsTr("Venda");
        if (p.operationType === PayOperationType.PRE_AUTHORIZATION
                || p.operationType === PayOperationType.INCREMENTAL_PRE_AUTHORIZATION)
            return qsTr("Pré Autorização");
        if (p.operationType === PayOperationType.PRE_AUTHORIZATION_CAPTURE)
            return qsTr("Confirmação");
        if (p.paymentType === PaymentType.ASK_USER)
            return qsTr("Venda");
        if (p.paymentType === PaymentType.VOUCHER)
            return qsTr("Voucher");
        if (p.paymentType !== PaymentType.CREDIT)
            return qsTr("Débito");
        if (p.installmentType === InstallmentType.NONE)
            return qsTr("Crédito à vista");
        if (p.installmentType === InstallmentType.MERCHANT)
            return qsTr("Parcelado s/ juros");
        return qsTr("Parcelado c/ juros");
    }

    function paymentTypeString() {
        var p = provider;
        if (!p)
            return qsTr("Venda");
        switch (p.paymentType) {
        case PaymentType.CREDIT:
            return qsTr("Crédito");
        case PaymentType.DEBIT:
            return qsTr("Débito");
        case PaymentType.VOUCHER:
            return qsTr("Voucher");
        case PaymentType.PIX:
            return qsTr("Pix");
        case PaymentType.WALLET:
            return p.wallet;
        default:
            return qsTr("Venda");
        }
    }

    function creditValueString() {
        var p = provider;
        if (!p || p.paymentType !== PaymentType.CREDIT || p.installmentNumber <= 1)
            return "";
        if (p.installmentType === InstallmentType.NONE)
            return qsTr("À Vista");
        if (p.installmentType === InstallmentType.ISSUER)
            return "x" + p.installmentNumber;
        if (p.installmentType === InstallmentType.MERCHANT)
            return "x" + p.installmentNumber + qsTr(" de ") + formatAmount(installmentAmount);
        return "";
    }

    // The restriction words of the terminal-management tables as installment kinds.
    function installmentKind(word) {
        switch (word) {
        case "None":
            return InstallmentType.NONE;
        case "Merchant":
            return InstallmentType.MERCHANT;
        case "Issuer":
            return InstallmentType.ISSUER;
        default:
            return InstallmentType.UNDEFINED;
        }
    }

    // The restriction of the product's list that governs a credit of that installment kind: the
    // one of that kind, else one that applies to all kinds; undefined when none does.
    function restrictionOfKind(list, kind) {
        if (!list || list.length === undefined)
            return undefined;
        var forAll = undefined;
        for (var i = 0; i < list.length; ++i) {
            if (installmentKind(list[i].installmentType) === kind)
                return list[i];
            if (list[i].applyToAll === true && forAll === undefined)
                forAll = list[i];
        }
        return forAll;
    }

    function beep() {
        if (typeof $SoundProvider !== "undefined" && $SoundProvider)
            $SoundProvider.beep();
    }

    // Finishes the current page: answers the wait for the operator that the sale app has open
    // (the card payment's update request, or the choice of what the request left open), or starts
    // the sale (stand-alone flow). The sale holds the PIN pad through both waits, so
    // paymentInProgress() cannot tell them apart.
    function pay() {
        var p = provider;
        if ($PaymentApp.waitsForUpdateRequest()) {
            $PaymentApp.updateRequestFinished(p.amount, p.paymentType, p.installmentType, p.installmentNumber);
        } else if ($PaymentApp.waitsForPreSelection()) {
            $PaymentApp.preSelectPayRequestFinished();
        } else if (!isZevoro) {
            $PaymentApp.pay();
        } else {
            console.warn("The sale app waits for no choice: the page's answer is dropped");
        }
    }
}
