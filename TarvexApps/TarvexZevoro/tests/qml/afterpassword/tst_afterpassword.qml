import QtQuick 2.15
import QtTest 1.2
import Tarvex.Apps 1.0
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The program's apps and pages behind the administrator password, opened through the launcher's
// password page as the operator opens them: the opening runs to its end (the native caller is
// told), the pages that take the typed password get it, and no QML warning is raised.
ScreenTestCase {
    id: testCase
    name: "AfterPassword"

    readonly property string password: "246813"

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
        TestHost.setPresent("$UpdaterProvider", true);
        TestHost.setPresent("$TransactionalSettingsProvider", true);
        TestHost.authenticator.password = password;
    }

    function test_opens_to_its_end_without_a_warning_data() {
        return [
            { tag: "cancellation", app: AppIdEnum.CANCELATION, entry: 0, title: "Cancelamento", takesPassword: false },
            { tag: "password change", app: AppIdEnum.CONFIGURATION, entry: Qt.Key_2, title: "Senha Administrativa",
              takesPassword: true },
            { tag: "deactivation", app: AppIdEnum.CONFIGURATION, entry: Qt.Key_4, title: "Desativar",
              takesPassword: true },
            { tag: "support", app: AppIdEnum.CONFIGURATION, entry: Qt.Key_6, title: "Suporte", takesPassword: true }
        ];
    }

    function test_opens_to_its_end_without_a_warning(data) {
        TestHost.startLogCapture();
        Tarvex.Launcher.open(data.app, {});
        settle();
        if (data.entry) {
            keyClick(data.entry);
            settle();
        }
        compare(currentPage().title, "Digite a senha");
        for (var key of password)
            keyClick(key);
        keyClick(Qt.Key_Return);
        settle();
        var log = TestHost.takeLog();
        var page = currentPage();
        compare(page.title, data.title);
        compare(Tarvex.Launcher.runningApp(), data.app);
        compare(LauncherApp.count("openAppFinished"), 1, "the native caller is told the app is open");
        if (data.takesPassword)
            compare(page.password, password);
        var warnings = log.filter(function (line) { return /(qrc|file):\/.*:\d+/.test(line) || /Error/.test(line); });
        compare(warnings, [], "no QML warning while opening");
        screenshot("after_password_" + data.tag.replace(/ /g, "_"));
    }
}
