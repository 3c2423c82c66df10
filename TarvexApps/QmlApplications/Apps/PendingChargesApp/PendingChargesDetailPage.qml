import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// One waiting charge, to confirm or reverse.
Tarvex.Page {
    id: page

    property string nsu
    property var details: []
    property bool running: false
    property string operation: ""
    // How long the result stays before the page goes back to the list.
    property alias resultDelayMs: loading.displayResultTimeMs

    // The result text the overlay shows; empty while none.
    function shownResult() {
        if (loading.state === "" + Tarvex.Loading.Success)
            return loading.successMessage;
        if (loading.state === "" + Tarvex.Loading.Error)
            return loading.errorMessage;
        return "";
    }

    objectName: "PendingChargesDetailPage"
    title: qsTr("Transações pendentes")
    popEnabled: !running
    abortEnabled: !running
    onAbort: function () {
        if (typeof $Zevoro !== "undefined")
            $Zevoro.finalizeAdminMenu();
        Tarvex.Launcher.close();
    }

    function confirmCharge() {
        operation = "confirm";
        loading.inProgressMessage = qsTr("Confirmando...");
        loading.successMessage = qsTr("TRANSAÇÃO\nCONFIRMADA");
        running = true;
        loading.start();
        $PendingChargesApp.confirm(nsu);
    }

    function revertCharge() {
        operation = "revert";
        loading.inProgressMessage = qsTr("Estornando...");
        loading.successMessage = qsTr("TRANSAÇÃO\nESTORNADA");
        running = true;
        loading.start();
        $PendingChargesApp.revert(nsu);
    }

    function finished(error) {
        if (!running)
            return;
        loading.stop(error);
    }

    Connections {
        target: $PendingChargesApp
        function onConfirmFinished(error) {
            if (page.operation === "confirm")
                page.finished(error);
        }
        function onRevertFinished(error) {
            if (page.operation === "revert")
                page.finished(error);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: V.Velmora.defaultMargin
        spacing: V.Velmora.defaultMargin / 2
        Repeater {
            model: page.details
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                QQC2.Label {
                    Layout.fillWidth: true
                    text: modelData.label
                    font: V.Velmora.h5
                    color: V.Velmora.primaryTextColor
                }
                QQC2.Label {
                    text: modelData.value
                    font.family: V.Velmora.h5.family
                    font.pixelSize: V.Velmora.h5.pixelSize
                    font.bold: true
                    color: V.Velmora.primaryTextColor
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    Tarvex.Loading {
        id: loading
        z: 10
        successCallback: function () { page.running = false; Tarvex.Launcher.pop(); }
        errorCallback: function (error) { page.running = false; Tarvex.Launcher.pop(); }
    }

    footer: Tarvex.ConfirmFooter {
        visible: !page.running
        confirmButtonText: qsTr("Confirmar")
        cancelButtonText: qsTr("Estornar")
        onConfirmClicked: page.confirmCharge()
        onCancelClicked: page.revertCharge()
    }
}
