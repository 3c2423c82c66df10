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

    // An activated terminal not brought up in this run (activated through the local API without
    // screens, or any start) is brought up first; the password it lacks is asked afterwards, the
    // start-up not run again whatever its outcome.
    function test_entry_routes_data() {
        return [
            { tag: "not activated", activated: false, initialized: false, passwordSet: true, reset: false, title: "Ativação" },
            { tag: "no password", activated: true, initialized: false, passwordSet: false, reset: false, init: true,
              then: "Senha Administrativa" },
            { tag: "no password, brought up", activated: true, initialized: true, passwordSet: false, reset: false,
              title: "Senha Administrativa" },
            { tag: "reset asked", activated: true, initialized: false, passwordSet: true, reset: true, init: true,
              thenAuth: true },
            { tag: "reset asked, brought up", activated: true, initialized: true, passwordSet: true, reset: true,
              auth: true },
            { tag: "ready", activated: true, initialized: false, passwordSet: true, reset: false, title: "Gerenciador Padrão",
              init: true }
        ];
    }

    function asksThePassword(page) {
        return page !== null && page.checkPasswordCallback !== undefined && page.doOnAuthenticated !== null;
    }

    function test_entry_routes(data) {
        ZevoroHost.activation.activated = data.activated;
        ZevoroHost.activation.initialized = data.initialized;
        TestHost.authenticator.passwordSet = data.passwordSet;
        TestHost.authenticator.resetFlag = data.reset;
        var page = openActivation();
        if (data.auth)
            verify(asksThePassword(page), "asks the password");
        else if (data.init)
            compare(page.title, "Gerenciador Padrão");
        else
            compare(page.title, data.title);
        compare(ZevoroHost.activation.count("init"), data.init ? 1 : 0);
        screenshot("entry_" + data.tag.replace(/[ ,]+/g, "_"));
        if (!data.then && !data.thenAuth)
            return;
        // The start-up ends (the flag stays unset, as after a failed one): the password follows.
        ZevoroHost.activation.activationFinished("");
        settle();
        settle();
        if (data.thenAuth)
            verify(asksThePassword(currentPage()), "asks the password");
        else
            compare(currentPage().title, data.then);
        compare(ZevoroHost.activation.count("init"), 1, "the start-up runs once");
    }

    function test_reset_asks_the_current_password_then_a_new_one() {
        ZevoroHost.activation.initialized = true;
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

    // Closed by its X, the page of the password that is due (the first one, or the one the service
    // sent for a change) ends the activation app, which the program opens again at the next
    // request refused for that password; the menu a request waits on is left, nothing is aborted.
    function test_password_page_closed_ends_the_app_data() {
        return [
            { tag: "first password", passwordSet: false, reset: false, title: "Senha Administrativa" },
            { tag: "change asked", passwordSet: true, reset: true, title: "Redefinir senha" }
        ];
    }

    function test_password_page_closed_ends_the_app(data) {
        ZevoroHost.activation.initialized = true;
        TestHost.authenticator.passwordSet = data.passwordSet;
        TestHost.authenticator.resetFlag = data.reset;
        var page = openActivation();
        compare(page.title, data.title);
        verify(page.abortEnabled, "offers its X");
        page.abort();
        settle();
        compare(shell.stackView.depth, 0);
        compare(TestHost.launcherApp.count("appClosed:" + AppIdEnum.ACTIVATION), 1);
        compare(TestHost.zevoro.count("finalizeAdminMenu"), 1);
        compare(TestHost.launcherApp.count("abort"), 0, "the library's operation aborted");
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

    function openTestSaleOffer() {
        Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
        settle();
        Tarvex.Launcher.push(folder + "TestTransactionPage.qml", {});
        settle();
        return currentPage();
    }

    function saleAppClosings() {
        return TestHost.launcherApp.count("appClosed:" + AppIdEnum.AUTHORIZATION);
    }

    // The sale and its reversal answer inside their calls, as the sale and cancellation apps do;
    // a sale that started opens the sale app. A first try that did not end well stays on the
    // offer; the next one, approved and reversed, ends on the success page, not on the offer. An
    // approved sale whose reversal failed says so and offers no second sale: the operator goes on.
    function test_test_sale_then_its_cancellation_data() {
        return [
            { tag: "declined", approved: false, refused: false, reversed: true, opened: 1, reversals: 0 },
            { tag: "refused before it started", approved: false, refused: true, reversed: true, opened: 0, reversals: 0 },
            { tag: "approved but not reversed", approved: true, refused: false, reversed: false, opened: 1, reversals: 1 }
        ];
    }

    function test_test_sale_then_its_cancellation(data) {
        var offer = openTestSaleOffer();
        var depth = shell.stackView.depth;
        screenshot("test_sale_offer");
        ZevoroHost.payment.answerTestPay(data.approved, data.approved ? "tx-7" : "", data.refused);
        ZevoroHost.cancelation.answerTestCancel(data.reversed);
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("testPay"), 1);
        compare(ZevoroHost.cancelation.count("testCancel:tx-7"), data.reversals);
        compare(TestHost.launcherApp.count("openAppFinished"), 1 + data.opened);
        compare(saleAppClosings(), data.opened, "the sale app closed when it opened");
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        compare(currentPage(), offer);
        if (data.approved && !data.reversed) {
            compare(findChild(offer, "headline").text, "A venda teste não foi cancelada!");
            screenshot("test_sale_not_reversed");
            keyClick(Qt.Key_Return);
            settle();
            compare(ZevoroHost.payment.count("testPay"), 1, "no second test sale");
            compare(findChild(currentPage(), "outcome").text, "Ativação concluída com sucesso!");
            return;
        }
        compare(findChild(offer, "headline").text, "Falha na venda!");
        screenshot("test_sale_failed");

        ZevoroHost.payment.answerTestPay(true, "tx-9");
        ZevoroHost.cancelation.answerTestCancel(true);
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("testPay"), 2);
        compare(ZevoroHost.cancelation.count("testCancel:tx-9"), 1);
        compare(saleAppClosings(), data.opened + 1);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION, "the activation app stays");
        verify(currentPage() !== offer, "the offer is not shown again");
        var outcome = findChild(currentPage(), "outcome");
        verify(outcome !== null, "the success page shows");
        compare(outcome.text, "A venda de teste foi um sucesso!");
        compare(shell.stackView.depth, depth, "in place of the offer");
        screenshot("activation_finished");
    }

    // "Não": no sale; the activation ends on its own page.
    function test_test_sale_not_taken() {
        openTestSaleOffer();
        var depth = shell.stackView.depth;
        keyClick(Qt.Key_Escape);
        settle();
        compare(ZevoroHost.payment.count("testPay"), 0);
        compare(findChild(currentPage(), "outcome").text, "Ativação concluída com sucesso!");
        compare(shell.stackView.depth, depth);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        compare(saleAppClosings(), 0);
    }
}
