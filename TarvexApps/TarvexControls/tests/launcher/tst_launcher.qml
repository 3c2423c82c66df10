import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0
import Tarvex.Enums 1.0
import Tarvex.Apps 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "LauncherSingleton"

    readonly property int reprint: AppIdEnum.REPRINT
    readonly property int configuration: AppIdEnum.CONFIGURATION
    readonly property int cancelation: AppIdEnum.CANCELATION
    readonly property string rightPassword: "582604"

    function init() {
        initScreen();
        LauncherApp.clear();
    }

    function open(appId, parameters, callback) {
        Launcher.open(appId, parameters ? parameters : {}, callback);
        settle();
        return currentPage();
    }

    function close() {
        Launcher.close();
        settle();
    }

    function openHome() {
        var home = open(AppIdEnum.LAUNCHER);
        LauncherApp.clear();
        return home;
    }

    function type(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i));
    }

    function test_app_list_and_license_come_from_the_back_end() {
        compare(Launcher.appList.length, 6);
        compare(Launcher.appList[3].name, "Reimpressão");
        compare(Launcher.readLicense(), "Termos e condições de uso");
    }

    function test_open_pushes_the_app_with_manifest_and_parameters() {
        openHome();
        var page = open(reprint, { note: "segunda via" });
        compare(page.objectName, "app:Reimpressão", "the manifest's name reached the page");
        compare(page.note, "segunda via");
        compare(Launcher.runningApp(), reprint);
        compare(LauncherApp.calls, ["openAppFinished"]);
        screenshot("launcher_app_open");
    }

    function test_close_returns_to_the_page_under_the_app_and_calls_back_once() {
        var home = openHome();
        var calls = 0;
        open(reprint, {}, function () { ++calls; });
        open(configuration);
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Dentro da configuração" });
        close();
        compare(currentPage().objectName, "app:Reimpressão");
        compare(Launcher.runningApp(), reprint);
        close();
        compare(currentPage(), home);
        compare(calls, 1);
        compare(LauncherApp.count("appClosed:" + configuration), 1);
        compare(LauncherApp.count("appClosed:" + reprint), 1);
        compare(Launcher.runningApp(), AppIdEnum.LAUNCHER);
    }

    function test_closing_the_launcher_keeps_it_running() {
        var home = openHome();
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Dois" });
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Três" });
        close();
        compare(currentPage(), home);
        compare(Launcher.runningApp(), AppIdEnum.LAUNCHER);
        compare(LauncherApp.calls, [], "no appClosed for the launcher");
    }

    function test_activation_and_pending_empty_the_stack_data() {
        return [
            { tag: "activation", app: AppIdEnum.ACTIVATION },
            { tag: "pending transactions", app: AppIdEnum.PENDING_TRANSACTIONS },
        ];
    }

    function test_activation_and_pending_empty_the_stack(data) {
        var calls = 0;
        open(data.app, {}, function () { ++calls; });
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Passo 2" });
        close();
        compare(shell.stackView.depth, 0);
        compare(calls, 1);
        Launcher.privatePropreties.appStack = [data.app];
        close();
        compare(calls, 1, "the closing function runs once");
    }

    function test_password_gate_replaces_the_password_page_with_the_app() {
        TestHost.startLogCapture();
        var home = openHome();
        open(cancelation, { note: "estorno" });
        compare(currentPage().title, "Digite a senha");
        compare(Launcher.runningApp(), AppIdEnum.LAUNCHER, "not open yet");
        screenshot("launcher_password_gate");
        type(rightPassword);
        keyClick(Qt.Key_Return);
        settle();
        var app = currentPage();
        compare(app.objectName, "app:Cancelamento");
        compare(app.password, rightPassword, "the app gets the typed password");
        compare(app.note, "estorno");
        compare(shell.stackView.depth, 2, "the password page was replaced");
        compare(LauncherApp.count("openAppFinished"), 1);
        screenshot("launcher_authenticated_app");
        close();
        compare(currentPage(), home);
        var log = TestHost.takeLog().join("\n");
        verify(log.indexOf(rightPassword) < 0, "the password handed to the app is never logged");
    }

    function test_back_on_the_password_page_tells_the_native_caller() {
        var home = openHome();
        open(cancelation);
        currentPage().pop();
        settle();
        compare(currentPage(), home);
        compare(LauncherApp.calls, ["back"]);
    }

    function test_network_gate_data() {
        return [
            { tag: "no provider", gprs: false, wifi: false, opens: true },
            { tag: "only gprs, disconnected", gprs: true, wifi: false, opens: true },
            { tag: "both disconnected", gprs: true, wifi: true, opens: false },
            { tag: "gprs connected", gprs: true, wifi: true, gprsStatus: GprsStatus.CONNECTED, opens: true },
            { tag: "wifi connected", gprs: true, wifi: true, wifiStatus: WifiStatus.CONNECTED, opens: true },
        ];
    }

    function test_network_gate(data) {
        TestHost.setPresent("$GprsProvider", data.gprs);
        TestHost.setPresent("$WifiProvider", data.wifi);
        TestHost.gprs.status = data.gprsStatus !== undefined ? data.gprsStatus : GprsStatus.DISCONNECTED;
        TestHost.wifi.status = data.wifiStatus !== undefined ? data.wifiStatus : WifiStatus.DISCONNECTED;
        var home = openHome();
        var page = open(configuration);
        if (data.opens) {
            compare(page.objectName, "app:Configurações");
            return;
        }
        compare(page.title, "Sem rede");
        compare(page.text, "Conecte-se à internet e tente novamente.");
        screenshot("launcher_no_network");
        keyClick(Qt.Key_Return);
        settle();
        compare(currentPage(), home);
        compare(Launcher.runningApp(), AppIdEnum.LAUNCHER);
        compare(LauncherApp.calls, ["back"], "a native caller is not left waiting");
    }

    function test_unknown_app_opens_nothing_and_ends_a_native_wait() {
        openHome();
        ignoreWarning(new RegExp("no app with id 77"));
        Launcher.open(77, {});
        settle();
        compare(shell.stackView.depth, 1);
        compare(LauncherApp.calls, ["back"]);

        ignoreWarning(new RegExp("no app with id 78"));
        compare(LauncherApp.openApp(78, {}), false);
        compare(shell.stackView.depth, 1);
    }

    function test_native_open_waits_until_the_app_is_open() {
        openHome();
        shell.hide();
        compare(LauncherApp.openApp(reprint, { note: "pela bandeja" }), true);
        verify(shell.visible, "the window is shown");
        compare(currentPage().note, "pela bandeja");
    }

    function test_native_open_behind_the_password_returns_false_on_back() {
        openHome();
        var pressBack = function () {
            if (currentPage() && currentPage().title === "Digite a senha")
                currentPage().pop();
        };
        LauncherApp.openAppFinished.connect(function () {});
        var timer = createTemporaryObject(backTimer, testCase);
        timer.act = pressBack;
        timer.start();
        compare(LauncherApp.openApp(cancelation, {}), false);
    }

    // An app opened while a native caller waits behind the password page for another (a
    // point-of-sale sale's app over the cancellation's password) is not the one it waits for: that
    // wait goes on, and ends as the password page ends.
    function test_native_open_behind_the_password_is_not_ended_by_another_apps_open() {
        openHome();
        var otherOpened = false;
        var timer = createTemporaryObject(backTimer, testCase);
        timer.act = function () {
            var page = currentPage();
            if (!page)
                return;
            if (page.objectName === "app:Reimpressão") {
                Launcher.pop();
            } else if (page.title === "Digite a senha") {
                if (otherOpened) {
                    page.pop();
                } else {
                    otherOpened = true;
                    Launcher.open(reprint, {});
                }
            }
        };
        timer.start();
        compare(LauncherApp.openApp(cancelation, {}), false);
        verify(otherOpened);
        compare(LauncherApp.count("openApp timed out"), 0);
    }

    Component {
        id: backTimer
        Timer {
            property var act
            interval: 30
            repeat: true
            onTriggered: act()
        }
    }

    function test_pop_counts_and_targets() {
        var first = pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "1" });
        var second = pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "2" });
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "3" });
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "4" });
        Launcher.pop(2);
        compare(currentPage(), second);
        Launcher.pop();
        compare(currentPage(), first);
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "5" });
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "6" });
        Launcher.pop(first, { title: "1 de novo" });
        compare(currentPage(), first);
        compare(first.title, "1 de novo", "properties go to the page now on top");
    }

    function test_delayed_push_and_replace_hand_over_the_page() {
        var pages = [];
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Base" });
        Launcher.delayedPush("qrc:/Tarvex/Controls/Page.qml", { title: "Depois" }, function (page) { pages.push(page); });
        compare(shell.stackView.depth, 1, "after the current event");
        settle();
        compare(pages.length, 1);
        compare(pages[0].title, "Depois");
        Launcher.delayedReplace("qrc:/Tarvex/Controls/Page.qml", { title: "Trocada" }, function (page) { pages.push(page); });
        settle();
        compare(shell.stackView.depth, 2);
        compare(pages[1].title, "Trocada");
        compare(currentPage(), pages[1]);
    }

    function test_open_page_passes_the_same_gates() {
        openHome();
        Launcher.openPage(Qt.resolvedUrl("AppPage.qml"), { needAuthentication: true, name: "Senha", note: "página" });
        settle();
        compare(currentPage().title, "Digite a senha");
        type(rightPassword);
        keyClick(Qt.Key_Return);
        settle();
        compare(currentPage().note, "página");
        compare(currentPage().password, rightPassword);
        compare(Launcher.runningApp(), AppIdEnum.LAUNCHER, "a page is no app");
    }

    function test_zevoro_mode_opens_the_administrative_menu() {
        TestHost.setPresent("$Zevoro", true);
        compare(open(AppIdEnum.LAUNCHER).objectName, "adminMenu");
    }

    function test_home_page_outside_zevoro_mode() {
        compare(open(AppIdEnum.LAUNCHER).objectName, "home");
    }

    function test_sleep_only_while_the_launcher_is_on_top() {
        TestHost.setPresent("$PowerProvider", true);
        openHome();
        open(reprint);
        close();
        compare(TestHost.power.calls, ["switchSleep(true)", "switchSleep(false)", "switchSleep(true)"]);
    }

    function test_back_end_signals() {
        var home = openHome();
        shell.hide();
        LauncherApp.show();
        verify(shell.visible);
        open(reprint);
        LauncherApp.closeApp();
        settle();
        compare(currentPage(), home);
        LauncherApp.openNotificationPage();
        settle();
        compare(currentPage().objectName, "notificationPage");
        compare(shell.stackView.depth, 2, "over the page shown");
        LauncherApp.closeNotificationPage();
        wait(0);
        compare(shell.stackView.depth, 0, "the menu under it went with it");
        verify(!shell.visible);
        LauncherApp.show();
        openHome();
        LauncherApp.hide();
        compare(shell.stackView.depth, 0);
        verify(!shell.visible);
    }
}
