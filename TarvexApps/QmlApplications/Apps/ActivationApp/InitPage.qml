import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import TarvexComponents 1.0

// Brings the payment library up at start, showing the PIN pad's messages meanwhile; closes the
// app when done, error or not (or asks for a password first when one is due).
Tarvex.Loading {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    property int networkWaitMs: 10000

    title: qsTr("Gerenciador Padrão")
    inProgressMessage: qsTr("Iniciando...")
    toolbarVisible: isZevoro

    PPCompCallbacks {
        title: qsTr("Iniciando...")
    }

    Connections {
        target: $ActivationApp
        function onActivationFinished(errorMessage) {
            if ($Authenticator.resetRequested() || !$Authenticator.passwordIsSet())
                Tarvex.Launcher.replace(page.folder + "ActivationApp.qml", { startUpDone: true });
            else
                Tarvex.Launcher.close();
        }
        function onDeactivated(errorMessage) {
            Tarvex.Launcher.pop(Tarvex.Launcher.view.get(0));
            Tarvex.Launcher.replace(page.folder + "DeactivatedPage.qml", {});
        }
    }

    Timer {
        id: networkWait
        interval: page.networkWaitMs
        onTriggered: Tarvex.Launcher.close()
    }

    Connections {
        target: networkWait.running && typeof $NetworkManager !== "undefined" ? $NetworkManager : null
        function onBootConnected() {
            networkWait.stop();
            $ActivationApp.init();
        }
    }

    Component.onCompleted: {
        start();
        if (typeof $NetworkManager === "undefined" || $NetworkManager.connected) {
            $ActivationApp.init();
            return;
        }
        var connecting = (typeof $GprsProvider !== "undefined" && $GprsProvider.status === GprsStatus.CONNECTED)
                || (typeof $WifiProvider !== "undefined" && $WifiProvider.status === WifiStatus.CONNECTED);
        if (connecting)
            networkWait.start();
        else
            Tarvex.Launcher.close();
    }
}
