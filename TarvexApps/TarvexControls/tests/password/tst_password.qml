import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0
import Tarvex.Apps 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "PasswordPages"

    readonly property string rightPassword: "582604"
    property var authenticated: []

    function authenticator() {
        return TestHost.authenticator;
    }

    function openPasswordPage() {
        authenticated = [];
        var page = pushPage("qrc:/Tarvex/Controls/AuthenticationPage.qml",
                            { doOnAuthenticated: function (password) { authenticated.push(password); } });
        // The block's clock ticks every second; the test's ticks come sooner.
        findChild(page, "blockTimer").interval = 20;
        if (page.textField.enabled)
            tryVerify(function () { return page.textField.activeFocus; }, 2000);
        return page;
    }

    function type(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i));
    }

    function typePassword(text) {
        type(text);
        keyClick(Qt.Key_Return);
    }

    function test_page_layout() {
        var page = openPasswordPage();
        compare(page.title, "Digite a senha");
        compare(page.label, "Senha administrativa:");
        compare(page.textField.echoMode, TextInput.Password);
        compare(page.textField.passwordMaskDelay, 0, "no typed digit is ever shown");
        compare(page.minSize, 6);
        compare(page.maxSize, 12);
        verify(page.popEnabled);
        verify(page.abortEnabled);
        type("1234");
        screenshot("authentication_typing");
    }

    function test_right_password_calls_the_opener() {
        openPasswordPage();
        typePassword(rightPassword);
        compare(authenticated, [rightPassword]);
    }

    function test_attempt_line_and_block_come_from_the_authenticator() {
        var page = openPasswordPage();
        typePassword("111111");
        compare(page.errorMessage, "Senha incorreta. Tentativa 1 de 3");
        compare(page.textField.text, "");
        typePassword("222222");
        compare(page.errorMessage, "Senha incorreta. Tentativa 2 de 3");
        screenshot("authentication_second_wrong_password");
        ignoreWarning("Maximun try admin login. Waiting 180 seconds");
        typePassword("333333");
        compare(page.errorMessage, "Senha incorreta. Tentativa 3 de 3");
        verify(!page.textField.enabled, "blocked");
        compare(page.timeString, "Aguarde 03:00");
        compare(page.checkPasswordCallback, null);
        screenshot("authentication_blocked");

        // A right password given during the block does not open anything.
        var checks = authenticator().count("checkPassword");
        page.submit(rightPassword);
        compare(authenticator().count("checkPassword"), checks);
        compare(authenticated, []);

        authenticator().lockRemaining = 61000;
        tryCompare(page, "timeString", "Aguarde 01:01");

        authenticator().lockRemaining = 0;
        tryVerify(function () { return page.textField.enabled; }, 2000);
        compare(page.timeString, "");
        compare(page.errorMessage, "");
        compare(page.atualLoginCount, 0);
        verify(typeof page.checkPasswordCallback === "function");
        typePassword(rightPassword);
        compare(authenticated, [rightPassword]);
    }

    function test_a_page_opened_during_a_block_starts_blocked() {
        authenticator().failedAttemptCount = 3;
        authenticator().lockRemaining = 120000;
        ignoreWarning("Maximun try admin login. Waiting 120 seconds");
        var page = openPasswordPage();
        verify(!page.textField.enabled);
        compare(page.timeString, "Aguarde 02:00");
        compare(page.description, "Aguarde 02:00");
    }

    function test_a_new_page_keeps_counting() {
        var first = openPasswordPage();
        typePassword("111111");
        typePassword("222222");
        Launcher.pop();
        var second = openPasswordPage();
        compare(second.atualLoginCount, 2);
        ignoreWarning("Maximun try admin login. Waiting 180 seconds");
        typePassword("333333");
        compare(second.errorMessage, "Senha incorreta. Tentativa 3 de 3");
        verify(!second.textField.enabled);
    }

    function test_footer_is_armed_again_after_a_wrong_password() {
        var page = openPasswordPage();
        type("111111");
        page.footer.confirmClicked(); // as a tap on "Confirmar"
        compare(page.errorMessage, "Senha incorreta. Tentativa 1 de 3");
        type(rightPassword);
        verify(page.footer.enabled);
        var confirm = findButton(page.footer, "Confirmar");
        verify(confirm.enabled, "a touch user can try again");
        mouseClick(confirm);
        compare(authenticated, [rightPassword]);
    }

    function test_back_and_abort_data() {
        return [
            { tag: "back", action: "pop", zevoro: false, calls: ["back"], depth: 1 },
            { tag: "abort", action: "abort", zevoro: false, calls: [], depth: 1 },
            { tag: "abort in zevoro mode", action: "abort", zevoro: true, calls: ["abort"], depth: 2 },
        ];
    }

    function test_back_and_abort(data) {
        TestHost.setPresent("$Zevoro", data.zevoro);
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Menu" });
        Launcher.privatePropreties.appStack = [0];
        LauncherApp.clear();
        var page = openPasswordPage();
        page[data.action]();
        settle();
        compare(LauncherApp.calls, data.calls);
        compare(shell.stackView.depth, data.depth);
    }

    function test_reset_requested_data() {
        return [
            { tag: "terminal", zevoro: false, abort: false },
            { tag: "zevoro", zevoro: true, abort: true },
        ];
    }

    function test_reset_requested(data) {
        TestHost.setPresent("$Zevoro", data.zevoro);
        authenticator().resetFlag = true;
        var page = openPasswordPage();
        compare(page.title, "Redefinir senha");
        verify(!page.popEnabled);
        compare(page.abortEnabled, data.abort);
        if (!data.zevoro)
            screenshot("authentication_reset_requested");
    }

    function test_no_password_reaches_the_log() {
        TestHost.startLogCapture();
        var page = openPasswordPage();
        typePassword("111111");
        typePassword(rightPassword);
        var change = pushPage("qrc:/Tarvex/Controls/ChangePasswordPage.qml", { oldPassword: rightPassword });
        typePassword("905172");
        typePassword("905172");
        var log = TestHost.takeLog().join("\n");
        verify(log.indexOf("111111") < 0 && log.indexOf(rightPassword) < 0 && log.indexOf("905172") < 0, log);
        compare(authenticator().lastNewPassword, "905172");
    }

    Component {
        id: changePage
        ChangePasswordPage {}
    }

    function openChangePage(properties) {
        var reseted = [];
        var page = pushPage(changePage, properties);
        page.doOnPasswordReseted = function (password) { reseted.push(password); };
        tryVerify(function () { return page.textField.activeFocus; }, 2000);
        return { page: page, reseted: reseted };
    }

    function test_change_password_asks_twice() {
        var opened = openChangePage({ oldPassword: rightPassword });
        var page = opened.page;
        compare(page.title, "Senha Administrativa");
        compare(page.label, "Nova senha");
        verify(page.popEnabled, "a password is set");
        screenshot("change_password_new");
        typePassword("905172");
        compare(page.label, "Confirmar senha");
        screenshot("change_password_confirm");
        typePassword("905173");
        compare(page.errorMessage, "Senhas não conferem");
        compare(page.label, "Nova senha");
        screenshot("change_password_mismatch");
        typePassword("905172");
        typePassword("905172");
        compare(opened.reseted, ["905172"]);
        compare(authenticator().count("resetPassword"), 1);
    }

    function test_change_password_refusals_data() {
        return [
            { tag: "same as the old one", first: "582604", refuse: false, error: "Escolha uma senha diferente", resets: 0 },
            { tag: "refused by the authenticator", first: "123456", refuse: true, error: "Escolha uma senha diferente", resets: 1 },
        ];
    }

    function test_change_password_refusals(data) {
        authenticator().acceptNewPassword = !data.refuse;
        var opened = openChangePage({ oldPassword: rightPassword });
        typePassword(data.first);
        if (data.refuse)
            typePassword(data.first);
        compare(opened.page.errorMessage, data.error);
        compare(opened.page.label, "Nova senha", "the user starts again");
        compare(opened.page.newPassword, "");
        compare(authenticator().count("resetPassword"), data.resets);
        compare(opened.reseted, []);
    }

    function test_first_password_has_no_back_and_zevoro_abort_ends_the_menu() {
        authenticator().passwordSet = false;
        TestHost.setPresent("$Zevoro", true);
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Menu" });
        Launcher.privatePropreties.appStack = [0];
        var opened = openChangePage({});
        verify(!opened.page.popEnabled);
        opened.page.abort();
        settle();
        compare(TestHost.zevoro.calls, ["finalizeAdminMenu"]);
    }

    Component {
        id: sequencePage
        ConfirmRandomSequencePage {}
    }

    function test_random_sequence_always_has_five_digits() {
        var page = pushPage(sequencePage);
        var leadingZero = false;
        for (var i = 0; i < 300; ++i) {
            page.resetInput();
            verify(/^[0-9]{5}$/.test(page.sequence), page.sequence);
            leadingZero = leadingZero || page.sequence.charAt(0) === "0";
        }
        verify(leadingZero, "numbers below 10000 keep their zeros");
    }

    function test_random_sequence_confirms_only_the_shown_digits() {
        var page = pushPage(sequencePage);
        var spy = createTemporaryObject(spyComponent, testCase, { target: page, signalName: "confirmed" });
        page.sequence = "04217";
        settle();
        verify(!page.footer.enabled);
        type("04218");
        verify(!page.footer.enabled);
        keyClick(Qt.Key_Return);
        compare(findChild(page, "sequenceField").errorMessage, "VALOR DIFERENTE");
        screenshot("confirm_sequence_wrong");
        keyClick(Qt.Key_Backspace);
        type("7");
        verify(page.footer.enabled);
        screenshot("confirm_sequence_right");
        keyClick(Qt.Key_Return);
        compare(spy.count, 1);
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
