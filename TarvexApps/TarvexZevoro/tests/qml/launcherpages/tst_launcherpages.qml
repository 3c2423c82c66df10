import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The launcher app's pages: which apps the administrative menu offers, how a choice opens them,
// and the home page's keys.
ScreenTestCase {
    id: testCase
    name: "LauncherPages"

    function init() {
        initScreen();
        ZevoroHost.reset();
    }

    function menuNames(page) {
        var names = [];
        for (var i = 0; i < page.apps.length; ++i)
            names.push(page.apps[i].name);
        return names;
    }

    function test_menu_filter_data() {
        return [
            { tag: "zevoro command", zevoro: true, tray: false, preAuth: false, typed: false,
              names: ["Cancelamento", "Reimpressão", "Transações Pendentes", "Configurações", "Informações do sistema"] },
            { tag: "zevoro tray", zevoro: true, tray: true, preAuth: false, typed: false,
              names: ["Transações Pendentes", "Configurações", "Informações do sistema"] },
            { tag: "capabilities on", zevoro: true, tray: false, preAuth: true, typed: true,
              names: ["Pré-autorização", "Cancelamento", "Digitada", "Reimpressão", "Transações Pendentes",
                      "Configurações", "Informações do sistema"] },
            { tag: "without zevoro", zevoro: false, tray: false, preAuth: false, typed: false,
              names: ["Cancelamento", "Reimpressão", "Configurações"] }
        ];
    }

    function test_menu_filter(data) {
        TestHost.setPresent("$Zevoro", data.zevoro);
        ZevoroHost.merchant.preAuthorization = data.preAuth;
        ZevoroHost.merchant.typedPan = data.typed;
        var page = pushPage("qrc:/QmlApplications/Apps/LauncherApp/AppMenuPage.qml", { openedBySystray: data.tray });
        compare(menuNames(page), data.names);
        compare(page.abortEnabled, data.zevoro);
        screenshot("menu_" + data.tag.replace(/ /g, "_"));
    }

    function test_zevoro_cancellation_runs_through_the_controller() {
        TestHost.setPresent("$Zevoro", true);
        Tarvex.Launcher.open(AppIdEnum.LAUNCHER, {});
        settle();
        var menu = currentPage();
        compare(menu.title, "Menu");
        keyClick(Qt.Key_1); // Cancelamento
        settle();
        compare(TestHost.zevoro.count("handleAdminCancelRequest"), 1);
        compare(currentPage(), menu, "no app opened");
        keyClick(Qt.Key_4); // Configurações
        settle();
        compare(currentPage().objectName, "appPage");
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.CONFIGURATION);
        Tarvex.Launcher.close();
        settle();
        menu.abort();
        compare(TestHost.zevoro.count("finalizeAdminMenu"), 1);
    }

    // The controller waits for one of the menu's methods: the menu's pages going without one
    // (cleared by the sale app that took the screen, or the window closed) tell it, with the
    // number it opened the menu with; pages put over the menu do not.
    function test_zevoro_menu_tells_the_controller_when_its_pages_go_data() {
        return [{ tag: "stack cleared", hide: false }, { tag: "window closed", hide: true }];
    }

    function test_zevoro_menu_tells_the_controller_when_its_pages_go(data) {
        TestHost.setPresent("$Zevoro", true);
        Tarvex.Launcher.open(AppIdEnum.LAUNCHER, { adminMenu: 7 });
        settle();
        compare(currentPage().title, "Menu");
        keyClick(Qt.Key_4); // Configurações
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.CONFIGURATION);
        compare(TestHost.zevoro.calls, [], "still open under the app's pages");
        if (data.hide)
            shell.hide();
        else
            shell.stackView.clear();
        settle();
        verify(TestHost.zevoro.count("adminMenuPagesClosed:7") >= 1, TestHost.zevoro.calls.join(","));
        compare(TestHost.zevoro.count("finalizeAdminMenu"), 0, "no method is run for it");
    }

    function openHome() {
        for (var name of ["$CardProvider", "$PowerProvider", "$NetworkManager"])
            TestHost.setPresent(name, true);
        Tarvex.Launcher.open(AppIdEnum.LAUNCHER, {});
        settle();
        var home = shell.stackView.get(0);
        compare(home.title, "PADARIA MODELO");
        return home;
    }

    function test_home_keys_data() {
        return [
            { tag: "5 sells 5", key: Qt.Key_5, opens: "appPage", amount: 5 },
            { tag: "9 sells 9", key: Qt.Key_9, opens: "appPage", amount: 9 },
            { tag: "0 does nothing", key: Qt.Key_0, opens: "" },
            { tag: "letter does nothing", key: Qt.Key_A, opens: "" },
            { tag: "enter opens the menu", key: Qt.Key_Return, opens: "menu" },
            { tag: "num lock opens the menu", key: Qt.Key_NumLock, opens: "menu" }
        ];
    }

    function test_home_keys(data) {
        var home = openHome();
        ZevoroHost.activation.initialized = true;
        if (data.tag === "5 sells 5")
            screenshot("home_page", 100);
        keyClick(data.key);
        settle();
        if (data.opens === "") {
            compare(currentPage(), home);
        } else if (data.opens === "menu") {
            compare(currentPage().title, "Menu");
        } else {
            compare(currentPage().objectName, "appPage");
            compare(currentPage().initialAmount, data.amount);
            compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION);
        }
    }

    function test_home_waits_for_cards_and_brings_the_library_up() {
        var home = openHome();
        compare(TestHost.card.count("startCheckCardEvent"), 1);
        compare(ZevoroHost.activation.count("init"), 0);
        TestHost.network.bootConnected();
        // Not initialised yet: the home page brings the payment library up.
        compare(ZevoroHost.activation.count("init"), 1);
        compare(TestHost.card.count("stopCheckCardEvent"), 1);
        TestHost.network.bootConnected();
        compare(ZevoroHost.activation.count("init"), 1, "only the first boot connection counts");
        ZevoroHost.activation.activationFinished("");
        settle();
        compare(currentPage(), home, "the launcher is back to its first page");

        TestHost.card.cardEvent(2);
        settle();
        compare(currentPage().cardType, 2);
    }

    function test_low_battery_page() {
        TestHost.setPresent("$PowerProvider", true);
        TestHost.power.status = PowerStatus.DISCHARGED;
        var home = openHome();
        tryCompare(currentPage(), "title", "Bateria fraca", 1000);
        screenshot("low_battery");
    }
}
