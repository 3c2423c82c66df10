import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The cancellation app's pages: who starts the cancellation, the operator's answer in every way
// out of the confirmation, the QR-code page and the end of the app.
ScreenTestCase {
    id: testCase
    name: "Cancelation"

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
    }

    function openCancelation() {
        Tarvex.Launcher.open(AppIdEnum.CANCELATION, {});
        settle();
        settle();
        return currentPage();
    }

    function details() {
        return { "Valor": "R$ 150,50", "Modalidade": "crédito", "DOC TEF": "000000123", "Cartão": "555555******4444" };
    }

    function test_who_starts_the_cancellation_data() {
        return [
            { tag: "integration", zevoro: true, initialized: true, cancels: 0, inits: 0 },
            { tag: "stand-alone", zevoro: false, initialized: true, cancels: 1, inits: 0 },
            { tag: "stand-alone before activation", zevoro: false, initialized: false, cancels: 1, inits: 1 }
        ];
    }

    function test_who_starts_the_cancellation(data) {
        TestHost.setPresent("$Zevoro", data.zevoro);
        ZevoroHost.activation.initialized = data.initialized;
        var root = openCancelation();
        compare(root.title, "Cancelamento");
        if (!data.initialized) {
            compare(ZevoroHost.cancelation.count("cancel:"), 0, "waits for the activation");
            ZevoroHost.activation.activationFinished("");
            settle();
        }
        compare(ZevoroHost.activation.count("init"), data.inits);
        compare(ZevoroHost.cancelation.count("cancel:"), data.cancels);
    }

    function test_confirmation_answers_once_in_every_way_out_data() {
        return [
            { tag: "confirm", leave: function (page) { page.footer.confirmClicked(); }, answer: "true" },
            { tag: "refuse", leave: function (page) { page.footer.cancelClicked(); }, answer: "false" },
            { tag: "back", leave: function (page) { page.pop(); }, answer: "false" }
        ];
    }

    function test_confirmation_answers_once_in_every_way_out(data) {
        var root = openCancelation();
        ZevoroHost.cancelation.requestCancelConfirmation(details());
        settle();
        var page = currentPage();
        compare(page.objectName, "CancelationConfirmationPage");
        compare(page.keys, ["Cartão", "DOC TEF", "Modalidade", "Valor"]);
        if (data.tag === "confirm")
            screenshot("confirmation");
        data.leave(page);
        settle();
        compare(ZevoroHost.cancelation.count("confirmationFinished:" + data.answer), 1);
        compare(ZevoroHost.cancelation.calls.length, 1, "answered once");
        compare(currentPage(), root);
    }

    function test_qr_code_page_and_the_end_of_the_app() {
        openCancelation();
        ZevoroHost.cancelation.qrCodeStarted();
        settle();
        var page = currentPage();
        compare(page.objectName, "CancelationQRCodePage");
        screenshot("qr_waiting");
        ZevoroHost.cancelation.qrCodeGenerated("000201");
        settle();
        compare(String(page.imageSource).toLowerCase(), "image://qrcode/000201");
        ZevoroHost.cancelation.cancelFinished({ errorCode: -1987, errorMessage: "TRANSAÇÃO NÃO\nENCONTRADA" });
        settle();
        compare(Tarvex.Launcher.runningApp(), undefined, "the app closed");
    }
}
