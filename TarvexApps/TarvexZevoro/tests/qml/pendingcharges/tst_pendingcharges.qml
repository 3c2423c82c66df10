import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The pending-transactions app: the list, the start-up closing, a confirmation or reversal with
// its result before the page goes back to the list, the failure's text inside the page, and the
// list read again whenever the back end has a new one (the settlement dropped rows).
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

    // The label under `item` that shows `text`; null when none does.
    function labelShowing(item, text) {
        for (var i = 0; i < item.children.length; ++i) {
            var child = item.children[i];
            if (child.text === text && child.lineCount !== undefined)
                return child;
            var found = labelShowing(child, text);
            if (found !== null)
                return found;
        }
        return null;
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

    // The operator may open an app over the start-up list before its first list has come (the
    // tray's menu in the first instants after a start): finding nothing pending, the list closes
    // itself once it is shown again, never the app on top of it.
    function test_start_up_list_with_an_app_over_it_closes_only_itself() {
        openPending(true);
        Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, { text: "Configurações" });
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.CONFIGURATION);
        refreshed();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.CONFIGURATION, "the app over the list stays open");
        compare(currentPage().text, "Configurações");
        Tarvex.Launcher.close();
        settle();
        settle();
        compare(Tarvex.Launcher.runningApp(), undefined, "the emptied start-up list closed under it");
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

    // The failure's text stays inside the page, broken into lines: the display text of a missing
    // transaction, and a text with a word longer than the page (a charge id).
    function test_failure_text_is_wrapped_inside_the_page_data() {
        return [
            { tag: "display text", error: "TRANSAÇÃO NÃO\nENCONTRADA" },
            { tag: "long word", error: "Charge 'ch_7b1f3c529d4e4a8bb6f02c5e8d9a1f30' not found" }
        ];
    }

    function test_failure_text_is_wrapped_inside_the_page(data) {
        ZevoroHost.pendingCharges.charges = [charge("000000002", "2026-03-10T10:05:00")];
        var list = openPending(false);
        refreshed();
        list.openDetails(list.charges[0]);
        settle();
        var detail = currentPage();
        compare(detail.objectName, "PendingChargesDetailPage");
        detail.resultDelayMs = 60000;
        detail.footer.confirmClicked();
        settle();
        compare(ZevoroHost.pendingCharges.count("confirm:000000002"), 1);
        ZevoroHost.pendingCharges.confirmFinished(data.error);
        settle();
        compare(detail.shownResult(), data.error);
        var text = labelShowing(detail, data.error);
        verify(text !== null, "the failure is shown");
        compare(text.text, data.error);
        verify(text.lineCount >= 2, "broken into lines: " + text.lineCount);
        verify(text.contentWidth <= text.width + 0.5, text.contentWidth + " > " + text.width);
        var left = text.mapToItem(shell.contentItem, 0, 0).x;
        verify(left >= 0, "left edge inside the window: " + left);
        verify(left + text.width <= shell.width, "right edge inside the window");
        screenshot("pending_failure_" + data.tag.replace(" ", "_"), 0);
    }

    // The settlement dropped rows: the list the page shows follows; a start-up list left empty
    // closes, the operator's stays with its empty note.
    function test_list_follows_the_back_end_data() {
        return [
            { tag: "at start-up", onStartup: true },
            { tag: "opened by the operator", onStartup: false }
        ];
    }

    function test_list_follows_the_back_end(data) {
        ZevoroHost.pendingCharges.charges = [charge("000000002", "2026-03-10T10:05:00"),
                                             charge("000000001", "2026-03-10T10:00:00")];
        var list = openPending(data.onStartup);
        refreshed();
        compare(list.charges.length, 2);
        ZevoroHost.pendingCharges.charges = [charge("000000001", "2026-03-10T10:00:00")];
        refreshed();
        compare(list.charges.length, 1);
        compare(list.charges[0].nsu, "000000001");
        ZevoroHost.pendingCharges.charges = [];
        refreshed();
        compare(Tarvex.Launcher.runningApp() !== undefined, !data.onStartup);
        if (!data.onStartup) {
            compare(list.charges.length, 0);
            screenshot("pending_emptied");
        }
    }
}
