import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// Without POS integration only: choose the network first. This program always runs with the
// integration, so the page only leads on to the document page when an interface is connected.
Tarvex.ListOptionsPage {
    id: page

    title: qsTr("Rede")
    model: [{ name: qsTr("Usar Wi-Fi") }, { name: qsTr("Usar 3G") }]

    onOptionSelected: function (index, item) {
        var provider = index === 0 ? (typeof $WifiProvider !== "undefined" ? $WifiProvider : null)
                                   : (typeof $GprsProvider !== "undefined" ? $GprsProvider : null);
        var connected = provider && provider.status === (index === 0 ? WifiStatus.CONNECTED : GprsStatus.CONNECTED);
        if (connected || !provider)
            Tarvex.Launcher.push("qrc:/QmlApplications/Apps/ActivationApp/CreateMfaPage.qml", {});
    }
}
