import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The pending-transactions app: the list, the start-up closing, and a confirmation or reversal
// with its result before the page goes back to the list.
ScreenTestCase {
    id: testCase
    name: "PendingCharges"

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
    }

    function charge(nsu, dateTime) {
        return { nsu: nsu, amount: "R$ 150,50", brandCode: 2, cardNumber: "555555******4444",
                 paymentType: "crédito", dateTime: dateTime };
    }

    function openPending(onStartup) {
        Tarvex.Launcher.open(AppIdEnum.PENDING_TRANSACTIONS, { onStartup: onStartup });
        settle();
        settle();
        return currentPage();
    }

    function refreshed() {
        ZevoroHost.pendingCharges.updatePendingChargesFinished();
        settle();
    }

    function test_start_up_with_nothing_pending_closes_at_once_data() {
        return [
            { tag: "at start-up", onStartup: true, open: false },
            { tag: "opened by the operator", onStartup: false, open: true }
        ];
    }

    function test_start_up_with_nothing_pending_closes_at_once(data) {
        var page = openPending(data.onStartup);
        compare(ZevoroHost.pendingCharges.count("updatePendingCharges"), 1);
        refreshed();
        compare(Tarvex.Launcher.runningApp() !== undefined, data.open);
        if (data.open) {
            compare(page.title, "Transações pendentes");
            screenshot("nothing_pending");
        }
    }

    function test_confirmation_shows_its_result_then_the_emptied_start_up_list_closes_data() {
        return [
            { tag: "confirmed", button: "confirm", error: "", shown: "TRANSAÇÃO\nCONFIRMADA", call: "confirm:000000002" },
            { tag: "refused", button: "confirm", error: "Falha ao confirmar", shown: "Falha ao confirmar", call: "confirm:000000002" },
            { tag: "reversed", button: "revert", error: "", shown: "TRANSAÇÃO\nESTORNADA", call: "revert:000000002" }
        ];
    }

    function test_confirmation_shows_its_result_then_the_emptied_start_up_list_closes(data) {
        ZevoroHost.pendingCharges.charges = [charge("000000002", "2026-03-10T10:05:00"),
                                             charge("000000001", "2026-03-10T10:00:00")];
        var list = openPending(true);
        refreshed();
        compare(list.charges.length, 2);
        screenshot("pending_list");
        list.openDetails(list.charges[0]);
        settle();
        var detail = currentPage();
        compare(detail.objectName, "PendingChargesDetailPage");
        compare(detail.details.map(function (d) { return d.label; }),
                ["DOC TEF", "Valor", "Cartão", "Modalidade", "Data/hora"]);
        compare(detail.details[4].value, "10/03 10:05");
        screenshot("pending_detail");
        if (data.button === "confirm")
            detail.footer.confirmClicked();
        else
            detail.footer.cancelClicked();
        settle();
        compare(ZevoroHost.pendingCharges.count(data.call), 1);
        compare(detail.popEnabled, false, "no back while it runs");
        compare(detail.abortEnabled, false);
        ZevoroHost.pendingCharges.charges = [];
        ZevoroHost.pendingCharges.updatePendingChargesFinished();
        detail.resultDelayMs = 300;
        if (data.button === "confirm")
            ZevoroHost.pendingCharges.confirmFinished(data.error);
        else
            ZevoroHost.pendingCharges.revertFinished(data.error);
        compare(detail.shownResult(), data.shown);
        screenshot("pending_result_" + data.tag, 0);
        tryVerify(function () { return Tarvex.Launcher.runningApp() === undefined; }, 5000,
                  "back on the emptied start-up list, the app closes");
    }
}
