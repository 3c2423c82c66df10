import QtQuick 2.15
import QtTest 1.2
import Tarvex.Apps 1.0
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The system information page over a stand-in back end: what it shows before and after the PIN
// pad and the gateway answered, the acceptance terms, and its abort.
ScreenTestCase {
    id: testCase
    name: "SystemInformation"

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
        SystemInformationApp.pinpadConnected = false;
        SystemInformationApp.pinpadModel = "";
        SystemInformationApp.abecsVersion = "";
        SystemInformationApp.networkStatus = false;
        SystemInformationApp.refreshes = 0;
        $PendingChargesApp.pendingCharges = [];
        ZevoroHost.merchant.fantasyName = "";
    }

    function openPage() {
        Tarvex.Launcher.open(AppIdEnum.SYSTEM_INFORMATION, {});
        settle();
        compare(currentPage().title, "Informações do sistema");
        return currentPage();
    }

    function value(page, name) {
        return findChild(page, name).subText;
    }

    function test_before_the_pin_pad_and_the_gateway_answered() {
        var page = openPage();
        compare(value(page, "pinpadState"), "Desconectado");
        compare(value(page, "pinpadModel"), "");
        compare(value(page, "abecsVersion"), "");
        compare(value(page, "networkState"), "Offline");
        compare(value(page, "pendingCharges"), "0");
        compare(value(page, "merchant"), "");
        verify(page.abortEnabled);
        screenshot("system_information_empty");
    }

    // The PIN pad may have come up before the back end could hear of it: opening the page has
    // the back end read its state once.
    function test_opening_reads_the_pin_pad_state() {
        openPage();
        compare(SystemInformationApp.refreshes, 1);
    }

    function test_follows_the_back_end_and_the_pending_list() {
        var page = openPage();
        ZevoroHost.merchant.fantasyName = "Padaria Central";
        SystemInformationApp.pinpadConnected = true;
        SystemInformationApp.pinpadModel = "PPC930";
        SystemInformationApp.abecsVersion = "2.12";
        SystemInformationApp.networkStatus = true;
        $PendingChargesApp.pendingCharges = [{ nsu: "000000001" }, { nsu: "000000002" }];
        settle();
        compare(value(page, "merchant"), "Padaria Central");
        compare(value(page, "pinpadState"), "Conectado");
        compare(value(page, "pinpadModel"), "PPC930");
        compare(value(page, "abecsVersion"), "2.12");
        compare(value(page, "networkState"), "Online");
        compare(value(page, "pendingCharges"), "2");
        screenshot("system_information_connected");
    }

    function test_acceptance_terms_open_from_the_last_row() {
        var page = openPage();
        var row = findChild(page, "agreement");
        verify(row.clickable);
        compare(row.subText, "Clique aqui para abrir");
        row.clicked();
        settle();
        compare(currentPage().title, "Termo de aceite");
        compare(findChild(currentPage(), "terms").text, Tarvex.Launcher.readLicense());
        screenshot("system_information_terms");
    }

    function test_abort_finishes_the_admin_menu_and_closes() {
        var page = openPage();
        page.abort();
        settle();
        compare(TestHost.zevoro.count("finalizeAdminMenu"), 1);
        compare(Tarvex.Launcher.runningApp(), undefined);
    }
}
