import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The program's main window: the start-up apps in order, the sale's pages over them and after
// them, its keys, and the operator's notice when the tray's menu cannot open.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var window: null

    function init() {
        TestHost.reset();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
        var state = Tarvex.Launcher.privatePropreties;
        state.appStack = [];
        state.lastAppIndex = [];
        state.appStarts = [];
        state.onClosedCallback = ({});
        state.nativeOpens = [];
        var component = Qt.createComponent("qrc:/View/qml/main.qml");
        compare(component.status, Component.Ready, component.errorString());
        window = createTemporaryObject(component, null);
        tryVerify(function () { return window.visible; }, 2000);
        window.requestActivate();
        tryVerify(function () { return window.active; }, 2000);
        settle();
    }

    function settle() {
        wait(0);
        wait(0);
        if (window.visible)
            verify(TestHost.waitForPolish(window));
    }

    function stack() {
        return findChild(window, "stack");
    }

    // A point-of-sale sale's pages come over what the window shows, the start-up's apps too (the
    // sale may need the operator's choice there), and go when it ends: the start-up's page is back
    // as it was, and the start-up goes on from it; with nothing under the sale the window closes.
    function test_start_up_order_and_sale_signals() {
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        TestHost.saveScreenshot(window, "main_window_activation");
        var activation = stack().currentItem;
        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION, "the sale's pages over the activation's");
        compare(stack().currentItem.posFlow, false);
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        compare(stack().currentItem, activation, "the activation's page is back");
        compare(stack().depth, 1);
        verify(window.visible);

        Tarvex.Launcher.close();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
        compare(stack().currentItem.onStartup, true);
        var pending = stack().currentItem;
        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION, "the sale's pages over the pending list");
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
        compare(stack().currentItem, pending);

        Tarvex.Launcher.close();
        settle();
        compare(stack().depth, 0);
        compare(Tarvex.Launcher.privatePropreties.appStack, []);
        tryVerify(function () { return !window.visible; }, 1000, "an empty stack hides the window");

        ZevoroHost.payment.payStarted();
        settle();
        verify(window.visible);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION);
        compare(stack().currentItem.posFlow, false);
        TestHost.saveScreenshot(window, "main_window_sale");
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(stack().depth, 0);
        verify(!window.visible);
        compare(Tarvex.Launcher.privatePropreties.appStack, [], "the sale app closed");
    }

    // The activation app (at the start, or opened again once the start-up is over for the first
    // password) runs its test sale itself: the window leaves that sale's signals to it, so that its
    // pages stay while they wait for the sale. A point-of-sale sale while the activation shows is
    // the window's, over the activation's page, which is back when it ends.
    function test_sale_signals_left_to_the_activation_opened_again() {
        Tarvex.Launcher.close();
        settle();
        Tarvex.Launcher.close();
        settle();
        compare(stack().depth, 0);

        Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
        settle();
        var activation = stack().currentItem;
        ZevoroHost.payment.testPay();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION, "the window opened no sale app");
        compare(stack().depth, 1);
        // The activation's test sale opens the sale app over its page.
        Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, {});
        settle();
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION);
        compare(stack().depth, 2);
        verify(window.visible);
        Tarvex.Launcher.close();
        settle();
        compare(stack().currentItem, activation);

        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION, "a point-of-sale sale's pages");
        compare(stack().depth, 2);
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(stack().currentItem, activation);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);

        Tarvex.Launcher.close();
        settle();
        compare(stack().depth, 0);
        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION);
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(stack().depth, 0);
    }

    // The activation brought back for a password over the start-up's pending list (the operator
    // closed the password's page, the list came, a refused request brought the page back): an
    // operation's pages over it (the request's administrative menu) end by the launcher's hide,
    // and its own X closes it and hides too. The activation's page, and the pending list with the
    // sale it waits a decision for, come back each time; the window stays, the start-up goes on,
    // and the next sale shows its pages.
    function test_the_start_up_pages_stay_under_an_operation_and_come_back() {
        Tarvex.Launcher.close();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
        var pending = stack().currentItem;
        var activationClosed = TestHost.launcherApp.count("appClosed:" + AppIdEnum.ACTIVATION);
        Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
        settle();
        Tarvex.Launcher.push("qrc:/Tarvex/Controls/Dialog.qml", { objectName: "offer", text: "Venda teste?" });
        settle();
        var offer = stack().currentItem;

        // The menu of a request, left by its X.
        Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, {});
        settle();
        Tarvex.Launcher.push("qrc:/Tarvex/Controls/Dialog.qml", { text: "Segunda página" });
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.CONFIGURATION);
        TestHost.launcherApp.hide();
        settle();
        compare(stack().currentItem, offer, "the offer is back");
        compare(stack().depth, 3);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        verify(window.visible);

        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION, "the next sale's pages");
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(stack().currentItem, offer);

        // The activation's X: closed, then hidden.
        Tarvex.Launcher.close();
        TestHost.launcherApp.hide();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
        compare(stack().currentItem, pending, "the pending list is back");
        compare(stack().depth, 1);
        verify(window.visible);
        compare(TestHost.launcherApp.count("appClosed:" + AppIdEnum.ACTIVATION), activationClosed + 1);

        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION, "the next sale's pages");
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(stack().currentItem, pending);

        // The start-up goes on: once the list closes, the window empties and the sales come as always.
        Tarvex.Launcher.close();
        settle();
        compare(stack().depth, 0);
        compare(Tarvex.Launcher.privatePropreties.appStack, []);
        ZevoroHost.payment.payStarted();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION);
        ZevoroHost.payment.paymentFinished("");
        settle();
        compare(stack().depth, 0);
        verify(!window.visible);

        // The pending list opened from the menu is no start-up page: its X ends the menu, and the
        // window empties as always.
        Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, {});
        settle();
        Tarvex.Launcher.open(AppIdEnum.PENDING_TRANSACTIONS, {});
        settle();
        Tarvex.Launcher.close();
        TestHost.launcherApp.hide();
        settle();
        compare(stack().depth, 0);
        verify(!window.visible);
    }

    // A point-of-sale operation (a sale's app, an API cancellation's page) comes over whatever the
    // window shows. When it ends, the operator's pages under it are back as they were: the
    // start-up's, and the tray's menu with the page opened from it (a password change keeps the new
    // password typed), which still closes back to the menu. A request's menu under the operation goes with it (counted as left), down to the
    // operator's pages under that menu; with none, the window empties. A request's menu left by its
    // X (the launcher's hide) gives the operator's pages under it back the same way.
    function test_the_operators_pages_come_back_after_an_operation_data() {
        var startUp = function () {};
        var afterStartUp = function () {
            Tarvex.Launcher.close();
            settle();
            Tarvex.Launcher.close();
            settle();
        };
        var trayMenu = function () {
            afterStartUp();
            Tarvex.Launcher.open(AppIdEnum.LAUNCHER, { openedBySystray: true, adminMenu: 1 });
        };
        var trayMenusPage = function () {
            trayMenu();
            settle();
            Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, {});
            settle();
            Tarvex.Launcher.push("qrc:/Tarvex/Controls/Dialog.qml", { text: "Segunda página" });
        };
        // The tray's password change, half done: the new password typed, its confirmation asked for.
        var trayPasswordChange = function () {
            trayMenu();
            settle();
            Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, {});
            settle();
            var change = Tarvex.Launcher.push("qrc:/View/qml/Apps/ConfigurationsApp/PasswordConfiguration.qml",
                                              { password: "902741" });
            change.checkPasswordCallback("135790");
        };
        var requestMenu = function () {
            Tarvex.Launcher.open(AppIdEnum.LAUNCHER, { openedBySystray: false, adminMenu: 2 });
            settle();
            Tarvex.Launcher.open(AppIdEnum.CONFIGURATION, {});
        };
        var rows = [];
        var places = [
            { place: "the activation's page", setUp: startUp, back: true },
            { place: "the start-up's pending list", setUp: function () { Tarvex.Launcher.close(); }, back: true },
            { place: "the tray's menu", setUp: trayMenu, back: true },
            { place: "a page opened from the tray's menu", setUp: trayMenusPage, back: true, closesToTheMenu: true },
            { place: "the tray's password change, its new password typed", setUp: trayPasswordChange, back: true,
              typed: true },
            { place: "a request's menu over the activation's page", setUp: requestMenu, back: true,
              under: true },
            { place: "a request's menu over the tray's menu",
              setUp: function () { trayMenu(); settle(); requestMenu(); }, back: true, under: true },
            { place: "a request's menu over a page opened from the tray's menu",
              setUp: function () { trayMenusPage(); settle(); requestMenu(); }, back: true, under: true },
            { place: "a request's menu over the tray's password change, its new password typed",
              setUp: function () { trayPasswordChange(); settle(); requestMenu(); }, back: true, under: true,
              typed: true },
            { place: "a request's menu", setUp: function () { afterStartUp(); requestMenu(); }, back: false,
              requestsMenu: true },
            { place: "no page", setUp: afterStartUp, back: false }
        ];
        for (var i = 0; i < places.length; ++i) {
            for (var operation of ["a sale", "a cancellation", "its menu's X"]) {
                if (operation === "its menu's X" && !places[i].under && !places[i].requestsMenu)
                    continue;
                var row = Object.assign({}, places[i]);
                row.tag = operation + " over " + places[i].place;
                row.sale = operation === "a sale";
                row.menuLeft = operation === "its menu's X";
                rows.push(row);
            }
        }
        return rows;
    }

    function test_the_operators_pages_come_back_after_an_operation(data) {
        // The operator's pages: those shown, or those under the request's menu (the top two apps).
        var depthUnder = -1;
        var pageUnder = null;
        var appUnder;
        data.setUp.call(null);
        settle();
        if (data.under) {
            var state = Tarvex.Launcher.privatePropreties;
            var menuAt = state.appStarts[state.appStack.length - 2].at;
            depthUnder = menuAt;
            pageUnder = stack().get(menuAt - 1);
            appUnder = state.appStack[state.appStack.length - 3];
        } else {
            depthUnder = stack().depth;
            pageUnder = stack().currentItem;
            appUnder = Tarvex.Launcher.runningApp();
        }
        var menuPage = data.closesToTheMenu ? stack().get(stack().depth - 3) : null;

        if (data.menuLeft) {
            // The request's menu (here on the page opened from it) ends its wait, and the launcher hides.
            TestHost.launcherApp.hide();
        } else if (data.sale) {
            ZevoroHost.payment.payStarted();
            settle();
            compare(Tarvex.Launcher.runningApp(), AppIdEnum.AUTHORIZATION, "the sale's pages");
        } else {
            TestHost.launcherApp.openNotificationPage();
            settle();
            compare(stack().currentItem.objectName, "NotificationPage", "the cancellation's page");
        }
        var title = stack().currentItem ? stack().currentItem.title : "";
        if (!data.menuLeft) {
            verify(window.visible);
            TestHost.saveScreenshot(window, "main_window_operation_" + data.tag.replace(/[ ']/g, "_"));
            if (data.sale)
                ZevoroHost.payment.paymentFinished("");
            else
                TestHost.launcherApp.closeNotificationPage();
        }
        settle();

        if (!data.back) {
            compare(stack().depth, 0, "the window empties");
            tryVerify(function () { return !window.visible; }, 1000);
        } else {
            compare(stack().currentItem, pageUnder, "the operator's page is back");
            compare(stack().depth, depthUnder);
            compare(Tarvex.Launcher.runningApp(), appUnder);
            verify(window.visible);
            if (data.typed) {
                compare(stack().currentItem.newPassword, "135790", "the typed password is kept");
                compare(stack().currentItem.label, "Confirmar senha");
            }
            if (data.closesToTheMenu) {
                Tarvex.Launcher.close();
                settle();
                compare(stack().currentItem, menuPage, "the page opened from the menu closes back to it");
                compare(Tarvex.Launcher.runningApp(), AppIdEnum.LAUNCHER);
            }
        }
        if (!data.sale && !data.menuLeft)
            compare(title, "Cancelamento", "the cancellation's page says what runs");
    }

    function test_escape_data() {
        return [
            { tag: "no icons: nothing", push: false, abort: false, paying: false, closes: false },
            { tag: "back icon: closes the app", push: true, abort: false, paying: false, closes: true },
            { tag: "back icon while paying: nothing", push: true, abort: false, paying: true, closes: false },
            { tag: "abort icon: aborts the page", push: false, abort: true, paying: false, closes: false, aborted: true }
        ];
    }

    function test_escape(data) {
        var page = stack().currentItem;
        page.popEnabled = true;
        page.abortEnabled = data.abort;
        var aborted = 0;
        page.onAbort = function () { aborted += 1; };
        if (data.push) {
            Tarvex.Launcher.push("qrc:/Tarvex/Controls/Dialog.qml", { text: "Segunda página" });
            settle();
        }
        ZevoroHost.payment.inProgress = data.paying;
        var depth = stack().depth;
        stack().forceActiveFocus();
        keyClick(Qt.Key_Escape);
        settle();
        if (data.closes) {
            compare(TestHost.zevoro.count("abort"), 1);
            // The activation app closed; the start-up goes on with the pending transactions.
            compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
        } else {
            compare(stack().depth, depth);
            compare(TestHost.zevoro.count("abort"), 0);
        }
        compare(aborted, data.aborted ? 1 : 0);
    }

    function test_merchant_colours() {
        ZevoroHost.merchant.customization = { primaryColor: "#112233", secondaryColor: "#445566" };
        ZevoroHost.merchant.merchantSettingsChanged();
        settle();
        TestHost.saveScreenshot(window, "main_window_merchant_colours");
        compare(String(window.footer.color), "#112233");
    }

    // The local API activated the terminal while the activation app waited on the screens: its
    // pages give way at once to the first password's page an activation on the screens leads to.
    // Told again, that page stays with what the operator typed; with another app on the screens,
    // nothing changes (the controller opens the activation app itself then).
    function test_the_activation_pages_give_way_to_the_first_password() {
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        Tarvex.Launcher.push("qrc:/Tarvex/Controls/Dialog.qml", { text: "Segunda página" });
        settle();
        compare(stack().depth, 2);

        TestHost.zevoro.firstPasswordDue();
        settle();
        var page = stack().currentItem;
        compare(page.objectName, "SetAdminPasswordPage");
        compare(stack().depth, 1);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        verify(window.visible);
        TestHost.saveScreenshot(window, "main_window_first_password");
        page.textField.text = "4826";
        TestHost.zevoro.firstPasswordDue();
        settle();
        compare(stack().currentItem, page);
        compare(page.textField.text, "4826");
        compare(stack().depth, 1);

        Tarvex.Launcher.close();
        settle();
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
        var other = stack().currentItem;
        TestHost.zevoro.firstPasswordDue();
        settle();
        compare(stack().currentItem, other);
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.PENDING_TRANSACTIONS);
    }

    // The activation's test sale approved, its cancellation takes its time ("Cancelando
    // transação", the PIN pad held): the operator's Escape and the title bar's X leave the page
    // where it is, so the start-up's pending list never offers that sale meanwhile, and the page
    // then tells how the cancellation went.
    function test_the_test_sales_page_stays_while_its_cancellation_runs_data() {
        return [
            { tag: "cancelled", undone: true },
            { tag: "not cancelled", undone: false }
        ];
    }

    function test_the_test_sales_page_stays_while_its_cancellation_runs(data) {
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        var offer = Tarvex.Launcher.push("qrc:/QmlApplications/Apps/ActivationApp/TestTransactionPage.qml", {});
        settle();
        var depth = stack().depth;
        var bar = findChild(window, "toolBar");
        ZevoroHost.cancelation.answerTestCancel(data.undone);
        var seen = null;
        ZevoroHost.cancelation.whileTestCancelRuns(function () {
            var headline = findChild(offer, "headline");
            seen = { headline: headline ? headline.text : "", abortShown: bar.rightIcon !== "",
                     pinPadHeld: ZevoroHost.payment.paymentInProgress() };
            TestHost.saveScreenshot(window, "main_window_test_sale_cancelling");
            stack().forceActiveFocus();
            keyClick(Qt.Key_Escape);
            settle();
            bar.clickRight();
            settle();
            seen.app = Tarvex.Launcher.runningApp();
            seen.onTop = stack().currentItem === offer;
            seen.depth = stack().depth;
            seen.activationClosed = TestHost.launcherApp.count("appClosed:" + AppIdEnum.ACTIVATION);
        });
        // "Sim", as the operator answers the offer.
        offer.footer.forceActiveFocus();
        keyClick(Qt.Key_Return);
        settle();

        compare(ZevoroHost.cancelation.count("testCancel:tx-9"), 1);
        verify(seen !== null, "the cancellation ran");
        compare(seen.headline, "Cancelando transação");
        verify(seen.pinPadHeld);
        compare(seen.activationClosed, 0, "the activation app closed");
        compare(seen.app, AppIdEnum.ACTIVATION, "the running app");
        verify(seen.onTop, "the test sale's page stays on top");
        compare(seen.depth, depth);
        verify(!seen.abortShown, "the page offers no X while its cancellation runs");

        // The outcome, where the operator is.
        compare(Tarvex.Launcher.runningApp(), AppIdEnum.ACTIVATION);
        compare(stack().depth, depth);
        verify(window.visible);
        if (data.undone) {
            var outcome = findChild(stack().currentItem, "outcome");
            verify(outcome !== null, "the finished page shows");
            compare(outcome.text, "A venda de teste foi um sucesso!");
        } else {
            compare(stack().currentItem, offer);
            compare(findChild(offer, "headline").text, "A venda teste não foi cancelada!");
            compare(bar.rightIcon, "cancel", "the page can be left once it told the outcome");
        }
    }

    // The controller tells why the tray's menu does not open: the notice shows over the page
    // without touching the stack, inside the window, and goes by itself; with no page, the window
    // is shown for the notice and closes again after it.
    function test_notice_when_the_tray_menu_cannot_open() {
        var reason = "Há uma operação em andamento. Abra o Menu Administrativo quando ela terminar.";
        var notice = findChild(window, "operatorNotice");
        verify(notice !== null);
        verify(!notice.visible);
        window.noticeTimeMs = 300;
        var page = stack().currentItem;
        var depth = stack().depth;

        TestHost.zevoro.adminMenuUnavailable(reason);
        settle();
        verify(notice.visible);
        var text = findChild(window, "operatorNoticeText");
        compare(text.text, reason);
        verify(text.lineCount >= 2, "broken into lines: " + text.lineCount);
        var left = text.mapToItem(window.contentItem, 0, 0).x;
        verify(left >= 0 && left + text.width <= window.width, "inside the window");
        compare(stack().currentItem, page);
        compare(stack().depth, depth);
        TestHost.saveScreenshot(window, "main_window_notice");
        tryVerify(function () { return !notice.visible; }, 5000, "the notice goes by itself");
        verify(window.visible, "the page stays shown");
        compare(stack().currentItem, page);

        Tarvex.Launcher.close();
        settle();
        Tarvex.Launcher.close();
        settle();
        tryVerify(function () { return !window.visible; }, 1000);
        TestHost.zevoro.adminMenuUnavailable(reason);
        settle();
        verify(window.visible, "shown for the notice");
        verify(notice.visible);
        compare(stack().depth, 0);
        tryVerify(function () { return !window.visible; }, 5000, "closed again after the notice");
        verify(!notice.visible);
    }
}
