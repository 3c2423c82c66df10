import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"

// The number of installments, within 2 to 24 or the current restriction's bounds.
Tarvex.TextFieldPage {
    id: page

    readonly property var provider: $PaymentApp.payRequestProvider
    readonly property var restriction: PaymentRequest.currentTransactionRestriction
    readonly property int minimum: restriction !== undefined && restriction !== null
                                   && restriction.minInstallmentNumber !== undefined
                                   ? Number(restriction.minInstallmentNumber) : 2
    readonly property int maximum: restriction !== undefined && restriction !== null
                                   && restriction.maxInstallmentNumber !== undefined
                                   ? Number(restriction.maxInstallmentNumber) : 24

    objectName: "InstallmentNumberPage"
    title: provider.installmentType === InstallmentType.MERCHANT ? qsTr("Parcelado s/ juros")
                                                                  : qsTr("Parcelado c/ juros")
    label: qsTr("Nº de parcelas:")
    inputType: Tarvex.TextField.Numeric
    // A number of installments is needed: an empty field cannot be skipped.
    minSize: 1
    maxSize: 2
    header: PaymentRequestResume {}
    onPop: function () {
        provider.installmentNumber = 1;
        Tarvex.Launcher.pop();
    }
    abortEnabled: true
    onAbort: function () {
        if ($PaymentApp.paymentInProgress() || typeof $Zevoro !== "undefined")
            $PaymentApp.abortPayment();
        else
            Tarvex.Launcher.close();
    }

    function typedNumber() {
        var digits = textField.text.replace(/\D/g, "");
        return digits === "" ? 0 : parseInt(digits, 10);
    }

    function numberError(number) {
        if (number < minimum)
            return qsTr("Número mínimo: ") + minimum;
        if (number > maximum)
            return qsTr("Número máximo: ") + maximum;
        return "";
    }

    function refresh() {
        var number = typedNumber();
        provider.installmentNumber = number;
        textField.errorMessage = textField.text === "" ? "" : numberError(number);
    }

    function checkNumber(value) {
        var error = numberError(typedNumber());
        if (error !== "") {
            textField.errorMessage = error;
            PaymentRequest.beep();
            return false;
        }
        return true;
    }

    onSubmit: function (value) {
        provider.installmentNumber = typedNumber();
        if (provider.amount > 0)
            PaymentRequest.pay();
        else
            Tarvex.Launcher.push(PaymentRequest.folder + "GetAmountPage.qml", {});
    }

    Connections {
        target: page.textField
        function onTextChanged() { Qt.callLater(page.refresh); }
    }

    Component.onCompleted: {
        textField.checkInput = checkNumber;
        textField.forceActiveFocus();
    }
}
