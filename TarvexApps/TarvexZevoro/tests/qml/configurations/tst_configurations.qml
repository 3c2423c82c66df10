import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The configurations menu and its pages, and the reprint app.
ScreenTestCase {
    id: testCase
    name: "Configurations"

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
        TestHost.setPresent("$UpdaterProvider", true);
        TestHost.setPresent("$TransactionalSettingsProvider", true);
        TestHost.authenticator.password = "246813";
    }

    function openConfigurations() {
        Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, {});
        settle();
        compare(currentPage().title, "Configurações");
        return currentPage();
    }

    function typePassword(password) {
        for (var key of password)
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
    }

    function test_menu_routes_data() {
        return [
            { tag: "sale options", key: Qt.Key_1, title: "Venda", password: false },
            { tag: "password change", key: Qt.Key_2, title: "Senha Administrativa", password: true },
            { tag: "update", key: Qt.Key_3, title: "Atualização", password: false },
            { tag: "deactivate", key: Qt.Key_4, title: "Desativar", password: true },
            { tag: "support", key: Qt.Key_6, title: "Suporte", password: true }
        ];
    }

    function test_menu_routes(data) {
        var menu = openConfigurations();
        if (data.key === Qt.Key_1)
            screenshot("configurations_menu");
        keyClick(data.key);
        settle();
        if (data.password) {
            compare(TestHost.authenticator.count("checkPassword"), 0);
            typePassword("246813");
            compare(TestHost.authenticator.count("checkPassword"), 1);
        }
        compare(currentPage().title, data.title);
        screenshot("configurations_" + data.tag.replace(/ /g, "_"));
    }

    function test_password_change_starts_from_the_typed_password() {
        openConfigurations();
        keyClick(Qt.Key_2);
        settle();
        typePassword("246813");
        var page = currentPage();
        compare(page.oldPassword, "246813");
        typePassword("246813");
        compare(page.errorMessage, "Escolha uma senha diferente");
        typePassword("135792");
        typePassword("135792");
        compare(TestHost.authenticator.lastNewPassword, "135792");
        compare(currentPage().text, "Senha administrativa alterada!");
        screenshot("password_changed");
        currentPage().okay();
        compare(TestHost.zevoro.count("finalizeAdminMenu"), 1);
    }

    // A terminal with no administrator password yet has none to type: "Trocar Senha" asks for no
    // current one (three wrong ones would lock the check) and sets the first.
    function test_password_change_without_a_password_sets_the_first() {
        TestHost.authenticator.passwordSet = false;
        openConfigurations();
        keyClick(Qt.Key_2);
        settle();
        var page = currentPage();
        compare(page.title, "Senha Administrativa");
        compare(page.oldPassword, "");
        typePassword("135792");
        typePassword("135792");
        compare(TestHost.authenticator.count("checkPassword"), 0);
        compare(TestHost.authenticator.lastNewPassword, "135792");
        compare(currentPage().text, "Senha administrativa alterada!");
    }

    function test_short_receipt_switch() {
        openConfigurations();
        keyClick(Qt.Key_1);
        settle();
        compare(TestHost.transactionalSettings.shortReceipt, false);
        keyClick(Qt.Key_1);
        compare(TestHost.transactionalSettings.shortReceipt, true);
    }

    function test_update_texts_data() {
        return [
            { tag: "ready", status: 0, text: "", checks: 1 },
            { tag: "checking", status: 1, text: "Buscando\natualizações...", checks: 0 },
            { tag: "downloading", status: 2, text: "Baixando\nnova versão...", checks: 0 },
            { tag: "extracting", status: 3, text: "Instalando...", checks: 0 },
            { tag: "installing", status: 4, text: "Aguarde!\nNão desligar...", checks: 0 },
            { tag: "installed", status: 5, text: "", checks: 0 }
        ];
    }

    function test_update_texts(data) {
        TestHost.updater.status = data.status;
        var page = pushPage("qrc:/QmlApplications/Apps/ConfigurationsApp/SystemUpdate.qml", {});
        var loading = findChild(page, "loading");
        compare(loading.inProgressMessage, data.text);
        compare(TestHost.updater.count("checkForNewVersion"), data.checks);
        verify(!page.popEnabled, "no way back while it works");
        if (data.status === 2)
            screenshot("update_downloading");
        loading.displayResultTimeMs = 10;
        TestHost.updater.checkForNewVersionFinished("");
        compare(loading.successMessage, "Maquininha já\natualizada!");
    }

    function test_deactivation_error_resets_the_sequence_data() {
        return [{ tag: "with zevoro", zevoro: true }, { tag: "without zevoro", zevoro: false }];
    }

    function test_deactivation_error_resets_the_sequence(data) {
        TestHost.setPresent("$Zevoro", data.zevoro);
        var page = pushPage("qrc:/QmlApplications/Apps/ConfigurationsApp/DeactivatePage.qml", {});
        var confirmation = findChild(page, "confirmation");
        compare(confirmation.text, data.zevoro
                ? "Esta operação irá remover suas configurações e reiniciar o dispositivo."
                : "Esta operação irá remover suas configurações.");
        screenshot("deactivate_" + (data.zevoro ? "zevoro" : "plain"));
        confirmation.confirmed();
        compare(ZevoroHost.activation.count("deactivate"), 1);
        var loading = findChild(page, "loading");
        verify(loading.visible);
        verify(!page.abortEnabled && !page.popEnabled);
        loading.displayResultTimeMs = 10;
        ZevoroHost.activation.deactivationFinished("    FALHA NA       COMUNICAÇÃO");
        tryCompare(loading, "visible", false, 1000);
        verify(page.popEnabled);
    }

    function test_table_refresh_forces_the_load() {
        var page = pushPage("qrc:/QmlApplications/Apps/ConfigurationsApp/TableUpdatePage.qml", {});
        compare(ZevoroHost.activation.calls, ["clearLastTableLoadDatetime", "init"]);
        screenshot("table_refresh");
    }

    function test_reprint_data() {
        return [
            { tag: "found", answer: { "009": ["0"], "029": ["VIA"] }, success: true },
            { tag: "found as text", answer: { "009": "0" }, success: true },
            { tag: "none", answer: { "009": ["1"], "030": ["Nenhuma transação encontrada neste terminal."] }, success: false },
            { tag: "empty answer", answer: {}, success: false }
        ];
    }

    function test_reprint(data) {
        TestHost.zevoro.reprintAnswer = data.answer;
        Tarvex.Launcher.open(AppIdEnum.REPRINT, {});
        settle();
        var loading = findChild(currentPage(), "loading");
        tryVerify(function () { return TestHost.zevoro.count("handleAdminReprintRequest") === 1; }, 1000);
        compare(TestHost.zevoro.count("finalizeAdminMenu"), 1);
        compare(loading.state === "" + Tarvex.Loading.Success, data.success);
        screenshot("reprint_" + data.tag.replace(/ /g, "_"));
    }

    function test_exit_codes_for_the_pages() {
        compare(ExitCode.RESTART_REQUESTED, 101);
        compare(ExitCode.TIMEOUT_MIDNIGHT, 106);
        var message = "";
        try {
            Qt.createQmlObject("import Tarvex.Enums 1.0; ExitCode {}", testCase);
        } catch (error) {
            message = String(error.qmlErrors ? error.qmlErrors[0].message : error);
        }
        verify(message.indexOf("ExitCode is not creatable!") >= 0, message);
    }
}
