pragma Singleton

import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Tarvex.Apps 1.0
import Tarvex.Enums 1.0
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// Runs the user interface's apps on one page stack: opens an app (after the network and
// password gates) by pushing its page, closes it by popping back to where it started, and
// follows the native launcher so that native callers can open, close, show and hide.
QtObject {
    id: launcher

    readonly property var appList: privatePropreties.readManifests()
    readonly property string licenseText: LauncherApp.readLicense()
    property StackView view: null
    property Window window: null

    function runningApp() {
        var apps = privatePropreties.appStack;
        return apps.length > 0 ? apps[apps.length - 1] : undefined;
    }

    // The app is on the stack, on top or under another it opened.
    function isOpen(appId) {
        return privatePropreties.appStack.indexOf(appId) >= 0;
    }

    function readLicense() {
        return licenseText;
    }

    function open(appId, parameters, onClosedCallback) {
        var manifest = privatePropreties.manifestOf(appId);
        if (!manifest) {
            // A native caller waiting for this app is told that it did not open.
            console.warn("Launcher: no app with id " + appId + "; nothing opened");
            LauncherApp.back();
            return;
        }
        if (manifest.zevoroLocation !== "" && typeof $Zevoro !== "undefined")
            manifest.location = manifest.zevoroLocation;

        var openApp = function (params, replaceTop) {
            if (typeof onClosedCallback === "function")
                privatePropreties.onClosedCallback[appId] = onClosedCallback;
            var given = params !== undefined && params !== null ? params : {};
            privatePropreties.appStarts = privatePropreties.appStarts.concat([{
                at: replaceTop ? view.depth - 1 : view.depth,
                startUp: appId === AppIdEnum.ACTIVATION
                         || (appId === AppIdEnum.PENDING_TRANSACTIONS && given.onStartup === true),
                trayMenu: appId === AppIdEnum.LAUNCHER && given.openedBySystray === true
            }]);
            privatePropreties.appStack = privatePropreties.appStack.concat([appId]);
            if (typeof $PowerProvider !== "undefined")
                $PowerProvider.switchSleep(appId === AppIdEnum.LAUNCHER);
            privatePropreties.pushApp(manifest.location, privatePropreties.merged(manifest, params), replaceTop);
            // A native caller waiting for another app (behind its password page) is not told that
            // this one opened (a point-of-sale sale's).
            var waits = privatePropreties.nativeOpens;
            var waited = waits.indexOf(appId);
            if (waited >= 0)
                privatePropreties.nativeOpens = waits.slice(0, waited).concat(waits.slice(waited + 1));
            if (waited >= 0 || waits.length === 0)
                LauncherApp.openAppFinished();
        };

        if (openValidatation(openApp, privatePropreties.merged(manifest, parameters))) {
            privatePropreties.lastAppIndex = privatePropreties.lastAppIndex.concat([view.depth]);
            openApp(parameters, false);
        }
    }

    function openPage(location, parameters) {
        var properties = privatePropreties.merged({}, parameters);
        if (openValidatation(location, properties))
            privatePropreties.pushApp(location, properties, false);
    }

    function close() {
        DelayedCallback.setTimeout(view, function () { privatePropreties.closeRunningApp(); }, 0);
    }

    // The pages of the apps open over the start-up's pages (the activation's, also opened again for
    // a password, and the start-up's pending list) end, and those are back; false, and nothing
    // changes, when no app is open over them.
    function backToStartUp() {
        var state = privatePropreties;
        var kept = state.startUpAppUnder();
        if (kept < 0 || state.startOf(kept + 1) > view.depth)
            return false;
        state.popToIndex(state.startOf(kept + 1) - 1);
        state.appStack = state.appStack.slice(0, kept + 1);
        state.appStarts = state.appStarts.slice(0, kept + 1);
        return true;
    }

    // A point-of-sale operation's pages (from `from` on the stack: its app and what it opened) end:
    // the operator's pages under them come back as they were, those of the start-up (see
    // backToStartUp) and those of the tray's administrative menu with the pages opened from it. A
    // request's administrative menu between them and the operation goes with the operation's pages
    // (its pages closed, it counts as left). False, and nothing changes, when no such pages are
    // under the operation's.
    function backToOperatorPages(from) {
        var state = privatePropreties;
        if (from <= 0 || from > view.depth || state.appStarts.length !== state.appStack.length)
            return false;
        var cut = state.appStack.length;
        while (cut > 0 && state.startOf(cut - 1) >= from)
            --cut;
        var to = from;
        for (var i = cut - 1; i >= 0; --i) {
            if (state.isStartUpApp(i) || state.isTrayMenu(i)) {
                if (to <= 0)
                    return false;
                state.popToIndex(to - 1);
                state.appStack = state.appStack.slice(0, cut);
                state.appStarts = state.appStarts.slice(0, cut);
                state.lastAppIndex = state.lastAppIndex.filter(function (depth) { return depth < to; });
                return true;
            }
            if (state.appStack[i] === AppIdEnum.LAUNCHER) {
                cut = i;
                to = state.startOf(i);
            }
        }
        return false;
    }

    // A request's administrative menu ends (left by its X, or its method ended): its pages and
    // those opened from it go, and the operator's pages under it come back as they were (see
    // backToOperatorPages), as they do when its "<" leaves it. False, and nothing changes, when no
    // request's menu shows or no such pages are under it.
    function backFromRequestsMenu() {
        var state = privatePropreties;
        for (var i = state.appStack.length - 1; i >= 0; --i) {
            if (state.isRequestsMenu(i))
                return launcher.backToOperatorPages(state.startOf(i));
        }
        return false;
    }

    // Closes the app as close() does, if it is still the one on top then: not the app under it.
    function closeIfRunning(appId) {
        DelayedCallback.setTimeout(view, function () {
            if (launcher.runningApp() === appId)
                privatePropreties.closeRunningApp();
        }, 0);
    }

    function push(item, properties) {
        return view.push(item, properties ? properties : {}, QQC2.StackView.Immediate);
    }

    function delayedPush(item, properties, callback) {
        DelayedCallback.setTimeout(view, function () {
            var page = push(item, properties);
            if (typeof callback === "function")
                callback(page);
        }, 0);
    }

    function replace(item, properties) {
        return view.replace(item, properties ? properties : {}, QQC2.StackView.Immediate);
    }

    function delayedReplace(item, properties, callback) {
        DelayedCallback.setTimeout(view, function () {
            var page = replace(item, properties);
            if (typeof callback === "function")
                callback(page);
        }, 0);
    }

    function pop(item, properties) {
        var popped;
        if (typeof item === "number")
            popped = view.pop(view.get(view.depth - item - 1, QQC2.StackView.ForceLoad), QQC2.StackView.Immediate);
        else if (item)
            popped = view.pop(item, QQC2.StackView.Immediate);
        else
            popped = view.pop(QQC2.StackView.Immediate);
        if (view.currentItem && properties) {
            for (var key in properties)
                view.currentItem[key] = properties[key];
        }
        return popped;
    }

    function authenticate(doOnAuthenticated) {
        console.assert(typeof doOnAuthenticated === "function", "doOnAuthenticated must be a function!");
        DelayedCallback.setTimeout(view, function () {
            push("qrc:/Tarvex/Controls/AuthenticationPage.qml", { doOnAuthenticated: doOnAuthenticated });
        }, 0);
    }

    function openValidatation(openApp, parameters) {
        if (parameters.needNetwork === true && typeof $GprsProvider !== "undefined"
                && typeof $WifiProvider !== "undefined"
                && $GprsProvider.status !== GprsStatus.CONNECTED
                && $WifiProvider.status !== WifiStatus.CONNECTED) {
            push("qrc:/Tarvex/Controls/Dialog.qml", {
                title: qsTr("Sem rede"),
                text: qsTr("Conecte-se à internet e tente novamente."),
                okayPressedCallback: function () {
                    launcher.pop();
                    // A native caller waiting for the app is told that it did not open.
                    LauncherApp.back();
                }
            });
            return false;
        }
        if (parameters.needAuthentication === true) {
            privatePropreties.lastAppIndex = privatePropreties.lastAppIndex.concat([view.depth]);
            authenticate(function (password) {
                var properties = privatePropreties.merged(parameters, { password: password });
                if (typeof openApp === "function")
                    openApp(properties, true);
                else
                    privatePropreties.pushApp(openApp, properties, true);
            });
            return false;
        }
        return true;
    }

    property QtObject privatePropreties: QtObject {
        property var appStack: []
        // Of each open app, in the order of appStack: the index of its first page on the stack, and
        // whether it belongs to the start-up (the activation, also opened again for a password, and
        // the start-up's pending list; not that list opened from the menu).
        property var appStarts: []
        property var lastAppIndex: []
        property var onClosedCallback: ({})
        // The apps native callers wait to see open (LauncherApp.openApp), until they open or the
        // waits end (back, abort).
        property var nativeOpens: []

        readonly property var manifestFields: ["id", "name", "location", "zevoroLocation", "needAuthentication",
                                               "needNetwork", "showInMenu", "zevoroOnly"]

        // Plain copies of the native manifests, so that a location chosen for ZevOro mode stays.
        function readManifests() {
            var source = LauncherApp.getAppList();
            var list = [];
            for (var i = 0; i < source.length; ++i) {
                var manifest = {};
                for (var f = 0; f < manifestFields.length; ++f) {
                    var value = source[i][manifestFields[f]];
                    if (value !== undefined)
                        manifest[manifestFields[f]] = value;
                }
                if (manifest.zevoroLocation === undefined)
                    manifest.zevoroLocation = "";
                list.push(manifest);
            }
            return list;
        }

        function manifestOf(appId) {
            for (var i = 0; i < launcher.appList.length; ++i) {
                if (launcher.appList[i].id === appId)
                    return launcher.appList[i];
            }
            return null;
        }

        function merged(base, extra) {
            var result = {};
            var key;
            for (key in base)
                result[key] = base[key];
            if (extra) {
                for (key in extra)
                    result[key] = extra[key];
            }
            return result;
        }

        // The page gets the caller's parameters when it is made, and the manifest's fields
        // (names and gate flags) and the password typed at the gate it declares right after: a
        // page cannot declare them all ("id" is no property name), and a property a page lacks
        // would be an error at every opening. Only the pages that declare "password" take it.
        function pushApp(location, properties, replaceTop) {
            var parameters = {};
            var fields = {};
            for (var key in properties) {
                if (manifestFields.indexOf(key) >= 0 || key === "password")
                    fields[key] = properties[key];
                else
                    parameters[key] = properties[key];
            }
            var page = replaceTop ? launcher.replace(location, parameters) : launcher.push(location, parameters);
            if (page) {
                for (var field in fields) {
                    if (field in page)
                        page[field] = fields[field];
                }
            }
            return page;
        }

        function popToIndex(index) {
            var target = index >= 0 ? launcher.view.get(index, QQC2.StackView.ForceLoad) : null;
            launcher.view.pop(target, QQC2.StackView.Immediate);
        }

        // Where the app at `position` of appStack starts on the stack; -1 when that is not known.
        function startOf(position) {
            if (appStarts.length !== appStack.length || position < 0 || position >= appStarts.length)
                return -1;
            return appStarts[position].at;
        }

        function isStartUpApp(position) {
            return startOf(position) >= 0 && appStarts[position].startUp === true;
        }

        // The tray's menu at `position` of appStack, its page still where it opened (a menu whose
        // pages were cleared stays on appStack until the next app closes).
        function isTrayMenu(position) {
            var at = startOf(position);
            if (at < 0 || at >= launcher.view.depth || appStarts[position].trayMenu !== true)
                return false;
            var page = launcher.view.get(at, QQC2.StackView.DontLoad);
            return page !== null && page.openedBySystray === true;
        }

        // A request's administrative menu at `position` of appStack, its page still where it
        // opened (one left by its "<" stays on appStack, its page gone).
        function isRequestsMenu(position) {
            var at = startOf(position);
            if (at < 0 || at >= launcher.view.depth || appStack[position] !== AppIdEnum.LAUNCHER
                    || appStarts[position].trayMenu === true)
                return false;
            var page = launcher.view.get(at, QQC2.StackView.DontLoad);
            return page !== null && page.adminMenu !== undefined && page.openedBySystray !== true;
        }

        // The page an API cancellation shows while it runs, over whatever the window showed.
        property Item notice: null

        // The position in appStack of the start-up app on top (the activation, also opened again
        // for a password, or the pending list) when apps opened over its pages are open above it;
        // -1 otherwise.
        function startUpAppUnder() {
            for (var i = appStack.length - 1; i >= 0; --i) {
                if (isStartUpApp(i))
                    return i < appStack.length - 1 && startOf(i + 1) > 0 ? i : -1;
            }
            return -1;
        }

        function closeRunningApp() {
            var appId = launcher.runningApp();
            if (appId === undefined)
                return;
            if (appId === AppIdEnum.LAUNCHER) {
                launcher.view.pop(null, QQC2.StackView.Immediate);
                return;
            }
            if (appId === AppIdEnum.ACTIVATION || appId === AppIdEnum.PENDING_TRANSACTIONS) {
                // Opened over another app's pages for the start-up (the activation brought back for
                // a password over the start-up's pending list), it gives them back; else it leaves
                // the stack empty.
                var start = startOf(appStack.length - 1);
                if (isStartUpApp(appStack.length - 1) && start > 0 && start <= launcher.view.depth)
                    popToIndex(start - 1);
                else
                    launcher.view.clear(QQC2.StackView.Immediate);
            } else {
                var depths = lastAppIndex.slice();
                var depth = depths.pop();
                lastAppIndex = depths;
                popToIndex(depth - 1);
            }
            appStack = appStack.slice(0, appStack.length - 1);
            appStarts = appStarts.slice(0, appStack.length);
            var callback = onClosedCallback[appId];
            onClosedCallback[appId] = function () {};
            if (typeof callback === "function")
                callback();
            if (typeof $PowerProvider !== "undefined")
                $PowerProvider.switchSleep(launcher.runningApp() === AppIdEnum.LAUNCHER);
            LauncherApp.appClosed(appId);
        }

        property Connections backEnd: Connections {
            target: LauncherApp

            function onStartOpenApp(appId, params) {
                privatePropreties.nativeOpens = privatePropreties.nativeOpens.concat([appId]);
                privatePropreties.showWindow();
                launcher.open(appId, params);
            }
            function onBack() {
                privatePropreties.nativeOpens = [];
            }
            function onAbort() {
                privatePropreties.nativeOpens = [];
            }
            function onCloseApp() {
                launcher.close();
            }
            // The administrative menu's pages are done (its method ended, or it was left).
            // Those of the start-up under them (the activation's, the start-up's pending list), and
            // those of the tray's menu under a request's menu, are the operator's to end: they come
            // back, with the window. Otherwise the window empties.
            function onHide() {
                if (launcher.backFromRequestsMenu() || launcher.backToStartUp())
                    return;
                var state = privatePropreties;
                // A start-up app on top that was opened over other pages is ending by its own
                // close (its X closes it and then ends the menu's wait): it gives them back then.
                var top = state.appStack.length - 1;
                var start = state.startOf(top);
                if (top >= 0 && state.isStartUpApp(top) && start > 0 && start <= launcher.view.depth)
                    return;
                launcher.view.clear(QQC2.StackView.Immediate);
                if (launcher.window)
                    launcher.window.hide();
            }
            function onShow() {
                privatePropreties.showWindow();
            }
            // An API cancellation's page: over whatever the window shows, which it gives back when
            // the cancellation ends as a point-of-sale sale's end does (see backToOperatorPages).
            function onOpenNotificationPage() {
                privatePropreties.showWindow();
                privatePropreties.notice = launcher.push("qrc:/TarvexComponents/PPCompCallbacks/NotificationPage.qml",
                                                         { title: qsTr("Cancelamento") });
            }
            function onCloseNotificationPage() {
                var state = privatePropreties;
                var notice = state.notice;
                state.notice = null;
                var from = -1;
                for (var i = 0; notice && i < launcher.view.depth; ++i) {
                    if (launcher.view.get(i, QQC2.StackView.DontLoad) === notice)
                        from = i;
                }
                if (from < 0 || launcher.backToOperatorPages(from))
                    return;
                launcher.view.clear(QQC2.StackView.Immediate);
                if (launcher.window)
                    launcher.window.hide();
            }
        }

        function showWindow() {
            if (!launcher.window)
                return;
            launcher.window.show();
            launcher.window.raise();
            launcher.window.requestActivate();
        }
    }
}
