import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// The administrative menu: the apps the launcher lists for the menu, filtered once when the page
// is made. With ZevOro the cancellation runs through the POS integration, and the controller
// waits for one of the menu's methods: when the menu's pages go without one (another app took
// the screen and cleared it, the window was closed) the controller is told, so that its wait
// ends and the menu can be opened again.
Tarvex.ListOptionsPage {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    property bool openedBySystray: false
    // The number the controller opened this menu with.
    property int adminMenu: 0
    readonly property var apps: filteredApps()
    readonly property bool windowShown: Window.window !== null && Window.window.visible

    function pagesClosed() {
        if (isZevoro)
            $Zevoro.adminMenuPagesClosed(adminMenu);
    }

    QQC2.StackView.onRemoved: pagesClosed()
    onWindowShownChanged: {
        if (!windowShown)
            pagesClosed();
    }

    title: qsTr("Menu")
    abortEnabled: isZevoro
    onAbort: function () {
        if (isZevoro)
            $Zevoro.finalizeAdminMenu();
        else
            Tarvex.Launcher.close();
    }
    model: {
        var entries = [];
        for (var i = 0; i < apps.length; ++i)
            entries.push({ name: apps[i].name });
        return entries;
    }

    function filteredApps() {
        var preAuthorization = typeof $MerchantSettings !== "undefined" && $MerchantSettings.preAuthorizationSupported();
        var typedPan = typeof $MerchantSettings !== "undefined" && $MerchantSettings.typedPanSupported();
        var list = [];
        var source = Tarvex.Launcher.appList;
        for (var i = 0; i < source.length; ++i) {
            var app = source[i];
            if (app.showInMenu === false)
                continue;
            if (!isZevoro && app.zevoroOnly === true)
                continue;
            if (app.id === AppIdEnum.PRE_AUTHORIZATION && !preAuthorization)
                continue;
            if (app.id === AppIdEnum.TYPED_PAN && !typedPan)
                continue;
            if (openedBySystray && (app.id === AppIdEnum.REPRINT || app.id === AppIdEnum.CANCELATION))
                continue;
            if (!isZevoro && app.id === AppIdEnum.PENDING_TRANSACTIONS)
                continue;
            list.push(app);
        }
        return list;
    }

    onOptionSelected: function (index, item) {
        var app = apps[index];
        if (isZevoro && app.id === AppIdEnum.CANCELATION) {
            // Run from the event loop, not from this handler: the cancellation waits there for its
            // password page and its end, and a point-of-sale operation's end may take this menu's
            // pages away meanwhile, which must not happen to a page whose handler is still running.
            Qt.callLater(function () { $Zevoro.handleAdminCancelRequest(); });
        } else
            Tarvex.Launcher.open(app.id, {});
    }
}
