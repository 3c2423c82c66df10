import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// A value typed for the payment: the field's value, or an empty text when aborted, timed out
// (counted from the last key) or left; nothing once the prompt was answered elsewhere, and then
// the page closes. Card number, security code and expiry are masked.
Tarvex.TextFieldPage {
    id: page

    property int messageCode
    property int timeout: 0
    // The length of one second of `timeout` (shorter in tests).
    property int secondMs: 1000
    property bool answered: false
    readonly property var maskedPrompts: [GetClearDataMessageCode.CVV, GetClearDataMessageCode.CARD_NUMBER,
                                          GetClearDataMessageCode.MONTH, GetClearDataMessageCode.YEAR]

    popEnabled: false
    abortEnabled: true
    onAbort: function () { answer(""); }
    onSubmit: function (value) { answer(value); }

    function answer(value) {
        if (answered)
            return;
        answered = true;
        expiry.stop();
        $PPComp.getClearDataFinished(value);
    }

    Timer {
        id: expiry
        interval: page.timeout * page.secondMs
        running: page.timeout !== 0
        onTriggered: page.answer("")
    }

    // Answered elsewhere (the program's abort ends the open prompt): this page has had its answer
    // and never gives another, which a later prompt would take; on top, it closes.
    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        function onGetClearDataFinished(clearData) {
            if (page.answered)
                return;
            page.answered = true;
            expiry.stop();
            if (Tarvex.Launcher.view && Tarvex.Launcher.view.currentItem === page)
                Tarvex.Launcher.pop();
        }
    }

    Connections {
        target: page.textField
        function onTextChanged() {
            if (expiry.running)
                expiry.restart();
        }
    }
    Keys.onPressed: function (event) {
        if (expiry.running)
            expiry.restart();
        event.accepted = false;
    }

    Component.onCompleted: {
        textField.inputMethodHints = Qt.ImhDigitsOnly;
        if (maskedPrompts.indexOf(messageCode) >= 0)
            textField.echoMode = TextInput.Password;
        switch (messageCode) {
        case GetClearDataMessageCode.CVV:
            textField.placeholderText = "000";
            break;
        case GetClearDataMessageCode.MONTH:
            textField.validator = Qt.createQmlObject("import QtQuick 2.15; IntValidator { bottom: 1; top: 12 }", page);
            page.defaultErrorMessage = qsTr("Mês inválido");
            break;
        case GetClearDataMessageCode.AUTOMOBILE_PRODUCT_QUANTITY:
            textField.decimal = 2;
            break;
        case GetClearDataMessageCode.BOARDING_AMOUNT:
            page.inputType = Tarvex.TextField.Currency;
            // The sale's currency (ISO 4217 number) chooses how the amount is written.
            if (typeof $PaymentApp !== "undefined" && $PaymentApp.payRequestProvider
                    && $PaymentApp.payRequestProvider.currency === 986)
                textField.currencyLocale = "pt_BR";
            break;
        case GetClearDataMessageCode.LAST_FOUR_DIGITS:
        case GetClearDataMessageCode.ARBITRARY_NUMBER:
            textField.placeholderText = "0".repeat(page.minSize);
            break;
        case GetClearDataMessageCode.CPF:
        case GetClearDataMessageCode.CPF_RETYPE:
            page.inputType = Tarvex.TextField.Cpf;
            break;
        case GetClearDataMessageCode.CNPJ:
        case GetClearDataMessageCode.CNPJ_RETYPE:
            page.inputType = Tarvex.TextField.Cnpj;
            break;
        case GetClearDataMessageCode.CPF_OR_CNPJ:
            page.inputType = Tarvex.TextField.CpfOrCnpj;
            break;
        }
    }

    Component.onDestruction: answer("")
}
