import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The activation app's pages: the entry's routes, the SMS code with its expiry, the activation
// code, the start-up and the test sale.
ScreenTestCase {
    id: testCase
    name: "Activation"

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
    }

    function openActivation() {
        Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
        settle();
        settle();
        return currentPage();
    }

    // Lets a Loading page show its result briefly.
    function shortenLoading() {
        var page = currentPage();
        if (page && page.displayResultTimeMs !== undefined)
            page.displayResultTimeMs = 10;
        return page;
    }

    function test_entry_routes_data() {
        return [
            { tag: "not activated", activated: false, passwordSet: true, reset: false, title: "Ativação", text: "welcome" },
            { tag: "no password", activated: true, passwordSet: false, reset: false, title: "Senha Administrativa" },
            { tag: "reset asked", activated: true, passwordSet: true, reset: true, title: "" , auth: true },
            { tag: "ready", activated: true, passwordSet: true, reset: false, title: "Gerenciador Padrão", init: true }
        ];
    }

    function test_entry_routes(data) {
        ZevoroHost.activation.activated = data.activated;
        TestHost.authenticator.passwordSet = data.passwordSet;
        TestHost.authenticator.resetFlag = data.reset;
        var page = openActivation();
        if (data.auth)
            verify(page.checkPasswordCallback !== undefined && page.doOnAuthenticated !== null, "asks the password");
        else
            compare(page.title, data.title);
        compare(ZevoroHost.activation.count("init"), data.init ? 1 : 0);
        screenshot("entry_" + data.tag.replace(/ /g, "_"));
    }

    function test_reset_asks_the_current_password_then_a_new_one() {
        TestHost.authenticator.resetFlag = true;
        TestHost.authenticator.password = "864209";
        openActivation();
        for (var key of "864209")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        compare(currentPage().title, "Senha Administrativa");
        compare(currentPage().oldPassword, "864209");
        compare(shell.stackView.depth, 1, "the password page replaced the entry");
    }

    function test_welcome_without_pinpad_connects_it() {
        ZevoroHost.activation.activated = false;
        ZevoroHost.activation.deviceConnected = false;
        openActivation();
        keyClick(Qt.Key_Return);
        settle();
        settle();
        compare(ZevoroHost.activation.count("connectDevice"), 1);
        shortenLoading();
        screenshot("connecting_pinpad");
        ZevoroHost.activation.connectDeviceFinished("Falha ao conectar com pinpad");
        tryVerify(function () { return findChild(currentPage(), "retry") !== null; }, 1000);
        screenshot("pinpad_not_found");
        findChild(currentPage(), "retry").clicked();
        settle();
        settle();
        compare(ZevoroHost.activation.count("connectDevice"), 2);
        shortenLoading();
        ZevoroHost.activation.connectDeviceFinished("");
        tryVerify(function () { return currentPage() && currentPage().label === "CPF/CNPJ do estabelecimento:"; }, 1000);
    }

    function goToCodePage(expiresInMs) {
        ZevoroHost.activation.activated = false;
        openActivation();
        keyClick(Qt.Key_Return);
        settle();
        compare(currentPage().label, "CPF/CNPJ do estabelecimento:");
        for (var key of "12345678000195")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        compare(currentPage().label, "Telefone do operador:");
        for (key of "11999990000")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.activation.count("createMfa"), 1);
        compare(ZevoroHost.activation.lastDocument, "12345678000195");
        shortenLoading();
        ZevoroHost.activation.createMfaFinished("", "mfa-1", new Date(Date.now() + expiresInMs));
        tryVerify(function () { return currentPage() && currentPage().label === "Código de ativação:"; }, 1000);
        return currentPage();
    }

    function test_sms_code_activates_with_its_token() {
        var page = goToCodePage(5 * 60 * 1000);
        tryVerify(function () { return /^Expira em 0[45]:[0-5][0-9]$/.test(page.description); }, 1000, page.description);
        screenshot("sms_code");
        for (var key of "AB12CD")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.activation.count("activate"), 1);
        compare(ZevoroHost.activation.lastMfaToken, "mfa-1");
        shortenLoading();
        ZevoroHost.activation.activationFinished("");
        tryVerify(function () { return currentPage() && currentPage().title === "Senha Administrativa"; }, 1000);
    }

    function test_sms_code_expires_back_to_the_document() {
        var page = goToCodePage(1200);
        page.tickMs = 50;
        tryVerify(function () { return currentPage() && currentPage().label === "CPF/CNPJ do estabelecimento:"; }, 3000);
        compare(currentPage().errorMessage, "Código expirado");
        screenshot("sms_code_expired");
    }

    function test_sms_refused_returns_to_the_document_with_the_error() {
        ZevoroHost.activation.activated = false;
        openActivation();
        keyClick(Qt.Key_Return);
        settle();
        var documentPage = currentPage();
        for (var key of "12345678000195")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        for (key of "11999990000")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        shortenLoading();
        ZevoroHost.activation.createMfaFinished("CNPJ não encontrado", "", new Date(NaN));
        tryVerify(function () { return currentPage() && currentPage().label === "CPF/CNPJ do estabelecimento:"; }, 1000);
        compare(currentPage().errorMessage, "CNPJ não encontrado");
        compare(currentPage().textField.text, "");
    }

    function test_activation_code_errors_stay_on_the_page() {
        ZevoroHost.activation.activated = false;
        openActivation();
        keyClick(Qt.Key_Return);
        settle();
        Tarvex.Launcher.push(folder + "ActivationCodePage.qml", {});
        settle();
        var page = currentPage();
        for (var key of "777777777")
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.activation.lastActivationCode, "777777777");
        compare(ZevoroHost.activation.lastMfaToken, "");
        shortenLoading();
        ZevoroHost.activation.activationFinished("CODIGO INVALIDO");
        tryVerify(function () { return currentPage() === page; }, 1000);
        compare(page.errorMessage, "CODIGO INVALIDO");
        compare(page.textField.text, "");
        screenshot("activation_code_error");
    }

    function test_init_page_closes_the_app_or_shows_deactivation_data() {
        return [{ tag: "done", deactivated: false }, { tag: "deactivated", deactivated: true }];
    }

    function test_init_page_closes_the_app_or_shows_deactivation(data) {
        var page = openActivation();
        compare(page.title, "Gerenciador Padrão");
        screenshot("init_" + data.tag);
        if (data.deactivated) {
            ZevoroHost.activation.deactivated("TERMINAL DESATIVADO");
            settle();
            compare(currentPage().title, "Desativação");
            screenshot("deactivated");
        } else {
            ZevoroHost.activation.activationFinished("PINPAD NAO ENCONTRADO");
            settle();
            compare(shell.stackView.depth, 0, "closed, error or not");
        }
    }

    function test_test_sale_then_its_cancellation() {
        Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
        settle();
        Tarvex.Launcher.push(folder + "TestTransactionPage.qml", {});
        settle();
        screenshot("test_sale_offer");
        keyClick(Qt.Key_Return);
        compare(ZevoroHost.payment.count("testPay"), 1);
        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION);
        ZevoroHost.payment.testPayFinished(false, "");
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        settle();
        compare(findChild(currentPage(), "headline").text, "Falha na venda!");
        screenshot("test_sale_failed");
        keyClick(Qt.Key_Return);
        // A sale that never started leaves the activation app open.
        ZevoroHost.payment.testPayFinished(true, "tx-9");
        compare(ZevoroHost.cancelation.count("testCancel:tx-9"), 1);
        settle();
        compare(findChild(currentPage(), "headline").text, "Cancelando transação");
        ZevoroHost.cancelation.testCancelFinished(true);
        settle();
        compare(findChild(currentPage(), "outcome").text, "A venda de teste foi um sucesso!");
        screenshot("activation_finished");
    }
}
