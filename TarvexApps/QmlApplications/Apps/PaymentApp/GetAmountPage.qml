import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"

// The amount of the sale, checked against the limits of the chosen product (or QR-code
// schema) as it is typed; a wrong amount never leaves the page.
Tarvex.TextFieldPage {
    id: page

    // Shown as the root page's own content (stand-alone start).
    property bool inRoot: false
    property var initialAmount: 0
    // The QR-code payment-type schema of a wallet option, when a wallet page opened this one.
    property var paymentTypeSchema: null

    readonly property var provider: $PaymentApp.payRequestProvider
    readonly property bool capture: provider.operationType === PayOperationType.PRE_AUTHORIZATION_CAPTURE
    readonly property var limits: d.limits()

    objectName: "GetAmountPage"
    title: PaymentRequest.paymentTypeLabel()
    label: qsTr("Digite o valor:")
    inputType: Tarvex.TextField.Currency
    confirmButtonText: provider.paymentType === PaymentType.UNDEFINED ? qsTr("Avançar") : qsTr("Pagar")
    // Opened by the card payment's update request as its first page (a credit whose kind the
    // request named).
    property bool firstOfUpdate: false
    // The amount the card payment asks for a debit, voucher or pre-authorisation sale, or for a
    // credit whose kind is known, is its first page: there is nothing to go back to.
    popEnabled: !($PaymentApp.waitsForUpdateRequest()
                  && (firstOfUpdate || provider.paymentType === PaymentType.DEBIT
                      || provider.paymentType === PaymentType.VOUCHER
                      || provider.operationType !== PayOperationType.AUTHORIZATION))
    onPop: function () {
        provider.amount = 0;
        if (page.inRoot)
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

    header: PaymentRequestResume {
        visible: page.paymentTypeSchema === null && PaymentRequest.currentTransactionRestriction !== undefined
                 && page.provider.paymentType === PaymentType.CREDIT && page.provider.amount > 0
    }

    // The typed amount in cents.
    function typedAmount() {
        var digits = textField.text.replace(/\D/g, "");
        return digits === "" ? 0 : parseInt(digits, 10);
    }

    // The first limit the amount breaks, as the text under the field; empty when none.
    function amountError(amount) {
        var l = page.limits;
        if (amount < l.minTransactionAmount)
            return qsTr("Mínimo: ") + PaymentRequest.formatAmount(l.minTransactionAmount);
        if (amount > l.maxTransactionAmount)
            return qsTr("Máximo: ") + PaymentRequest.formatAmount(l.maxTransactionAmount);
        if (provider.installmentNumber > 1) {
            var installment = amount / provider.installmentNumber;
            if (installment < l.minInstallmentAmount)
                return qsTr("Parcela mínima: ") + PaymentRequest.formatAmount(l.minInstallmentAmount);
            if (installment > l.maxInstallmentAmount)
                return qsTr("Parcela máxima: ") + PaymentRequest.formatAmount(l.maxInstallmentAmount);
        }
        return "";
    }

    function refresh() {
        var amount = typedAmount();
        provider.amount = amount;
        // An empty amount is refused on submit, not shouted at while nothing is typed.
        textField.errorMessage = amount > 0 ? amountError(amount) : "";
    }

    function checkAmount(value) {
        var amount = typedAmount();
        provider.amount = amount;
        var error = amountError(amount);
        if (error !== "" || amount <= 0) {
            textField.errorMessage = amount > 0 ? error : "";
            PaymentRequest.beep();
            return false;
        }
        return true;
    }

    function next() {
        var p = provider;
        if (p.paymentType === PaymentType.ASK_USER) {
            Tarvex.Launcher.push(PaymentRequest.folder + "SelectPaymentTypePage.qml", {});
        } else if (p.operationType !== PayOperationType.AUTHORIZATION
                   && p.operationType !== PayOperationType.INCREMENTAL_PRE_AUTHORIZATION) {
            Tarvex.Launcher.push(PaymentRequest.folder + "SelectInstallmentTypePage.qml", {});
        } else {
            PaymentRequest.pay();
        }
    }

    onSubmit: function (value) { next(); }

    Connections {
        target: page.textField
        function onTextChanged() { Qt.callLater(page.refresh); }
    }

    QtObject {
        id: d

        function number(value, fallback) {
            return value === undefined || value === null ? fallback : Number(value);
        }

        function limits() {
            var l = { minTransactionAmount: 1, maxTransactionAmount: 999999999999,
                      minInstallmentAmount: 1, maxInstallmentAmount: 999999999999 };
            var source = page.paymentTypeSchema !== null ? page.paymentTypeSchema
                                                         : PaymentRequest.currentTransactionRestriction;
            if (source !== undefined && source !== null) {
                l.minTransactionAmount = number(source.minTransactionAmount, l.minTransactionAmount);
                l.maxTransactionAmount = number(source.maxTransactionAmount, l.maxTransactionAmount);
                l.minInstallmentAmount = number(source.minInstallmentAmount, l.minInstallmentAmount);
                l.maxInstallmentAmount = number(source.maxInstallmentAmount, l.maxInstallmentAmount);
            }
            if (page.capture)
                l.maxTransactionAmount = page.provider.originalAmount;
            return l;
        }
    }

    Component.onCompleted: {
        var start = capture ? provider.originalAmount : Number(initialAmount);
        textField.text = (start / 100).toLocaleCurrencyString(Qt.locale(textField.currencyLocale), " ");
        textField.checkInput = checkAmount;
        refresh();
        textField.forceActiveFocus();
    }
}
