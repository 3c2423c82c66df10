import QtQuick 2.15
import Tarvex.Apps 1.0
import Tarvex.Controls 1.0 as Tarvex

// The terminal's state on one read-only page: merchant, PIN pad, network and pending charges,
// with the acceptance terms behind the last row.
Tarvex.ScrollablePage {
    id: page

    // The number of entries of the pending charges app's list (a list or a list model).
    function pendingCount() {
        if (typeof $PendingChargesApp === "undefined" || !$PendingChargesApp.pendingCharges)
            return 0;
        var charges = $PendingChargesApp.pendingCharges;
        if (charges.length !== undefined)
            return charges.length;
        if (charges.count !== undefined)
            return charges.count;
        return typeof charges.rowCount === "function" ? charges.rowCount() : 0;
    }

    title: qsTr("Informações do sistema")
    // The PIN pad may have come up before the back end could hear of it.
    Component.onCompleted: SystemInformationApp.refreshPinpad()
    abortEnabled: true
    onAbort: function () {
        if (typeof $LauncherApp !== "undefined")
            $LauncherApp.hide();
        if (typeof $Zevoro !== "undefined")
            $Zevoro.finalizeAdminMenu();
        Tarvex.Launcher.close();
    }

    Column {
        width: parent.width

        Tarvex.ItemDelegate {
            objectName: "merchant"
            clickable: false
            text: qsTr("Estabelecimento")
            subText: typeof $MerchantSettings !== "undefined" && $MerchantSettings.fantasyName
                     ? $MerchantSettings.fantasyName : ""
        }
        Tarvex.ItemDelegate {
            objectName: "pinpadState"
            clickable: false
            text: qsTr("Estado Pinpad")
            subText: SystemInformationApp.pinpadConnected ? qsTr("Conectado") : qsTr("Desconectado")
        }
        Tarvex.ItemDelegate {
            objectName: "pinpadModel"
            clickable: false
            text: qsTr("Modelo Pinpad")
            subText: SystemInformationApp.pinpadModel
        }
        Tarvex.ItemDelegate {
            objectName: "abecsVersion"
            clickable: false
            text: qsTr("Versão ABECS")
            subText: SystemInformationApp.abecsVersion
        }
        Tarvex.ItemDelegate {
            objectName: "networkState"
            clickable: false
            text: qsTr("Estado da rede")
            subText: SystemInformationApp.networkStatus ? qsTr("Online") : qsTr("Offline")
        }
        Tarvex.ItemDelegate {
            objectName: "pendingCharges"
            clickable: false
            text: qsTr("Total transações pendentes")
            subText: String(page.pendingCount())
        }
        Tarvex.ItemDelegate {
            objectName: "agreement"
            text: qsTr("Termo de aceite")
            subText: qsTr("Clique aqui para abrir")
            onClicked: Tarvex.Launcher.push(Qt.resolvedUrl("AgreementPage.qml"))
        }
    }
}
