import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// Brings the payment library up (and so its EMV tables) when the home page shows and once a day.
Item {
    id: helper

    property bool initialized: typeof $ActivationApp !== "undefined" && $ActivationApp.initialized
    property var bootConnection: null
    property int refreshIntervalMs: 24 * 60 * 60 * 1000

    function init() {
        if (initialized || !visible)
            return;
        if (typeof $NetworkManager === "undefined" || !$NetworkManager.connected)
            return;
        if (Tarvex.Launcher.runningApp() !== AppIdEnum.LAUNCHER)
            return;
        var component = Qt.createComponent("qrc:/TarvexComponents/PPCompCallbacks/PPCompCallbacks.qml");
        var prompts = component.createObject(helper, { title: $MerchantSettings.fantasyName });
        var onFinished = function (errorMessage) {
            if (errorMessage === "") {
                helper.initialized = true;
                refresh.restart();
            }
            prompts.destroy();
            if (!$Authenticator.passwordIsSet() || $Authenticator.resetRequested())
                Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
            else
                Tarvex.Launcher.close();
            $ActivationApp.activationFinished.disconnect(onFinished);
        };
        $ActivationApp.activationFinished.connect(onFinished);
        if (typeof $CardProvider !== "undefined")
            $CardProvider.stopCheckCardEvent();
        $ActivationApp.init();
    }

    onVisibleChanged: init()

    Timer {
        id: refresh
        interval: helper.refreshIntervalMs
        running: true
        onTriggered: {
            helper.initialized = false;
            if (helper.visible)
                helper.init();
        }
    }

    Timer {
        interval: 5000
        running: true
        onTriggered: {
            if (helper.bootConnection && typeof $NetworkManager !== "undefined" && $NetworkManager.connected) {
                $NetworkManager.bootConnected.disconnect(helper.bootConnection);
                helper.bootConnection = null;
                helper.init();
            }
        }
    }

    Connections {
        target: typeof $ActivationApp !== "undefined" ? $ActivationApp : null
        function onDeactivated(errorMessage) {
            Tarvex.Launcher.pop(Tarvex.Launcher.view.get(0));
            Tarvex.Launcher.replace("qrc:/QmlApplications/Apps/ActivationApp/DeactivatedPage.qml", {});
        }
    }

    Component.onCompleted: {
        if (typeof $NetworkManager !== "undefined") {
            var manager = $NetworkManager;
            bootConnection = function () {
                manager.bootConnected.disconnect(helper.bootConnection);
                helper.bootConnection = null;
                helper.init();
            };
            manager.bootConnected.connect(bootConnection);
        }
    }
}
