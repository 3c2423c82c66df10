import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import TarvexComponents 1.0
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The cancellation app's root page: shows the PIN pad's prompts of the cancellation, asks the
// operator to confirm the charge and closes when it has ended. Without the point-of-sale
// integration it starts the cancellation itself (the number is asked on the PIN pad).
Tarvex.Page {
    id: root

    readonly property string folder: "qrc:/QmlApplications/Apps/CancelationApp/"

    title: qsTr("Cancelamento")
    popEnabled: false
    abortEnabled: false

    function start() {
        $CancelationApp.cancel("");
    }

    PPCompCallbacks {
        title: qsTr("Cancelamento")
        approvedMessage: qsTr("CANCELAMENTO\nAPROVADO")
    }

    Connections {
        target: $CancelationApp

        function onRequestCancelConfirmation(transactionDetails) {
            Tarvex.Launcher.push(root.folder + "CancelationConfirmationPage.qml", { details: transactionDetails });
        }

        function onCancelFinished(transaction) {
            // Codes and flags only: the receipts carry the card's masked number.
            console.log("Cancellation finished:", transaction.errorCode !== undefined ? transaction.errorCode : "",
                        transaction.canceled !== undefined ? transaction.canceled : "");
            Tarvex.Launcher.close();
        }

        function onQrCodeStarted() {
            Tarvex.Launcher.push(root.folder + "QRCodePage.qml", {});
        }
    }

    Component.onCompleted: {
        if (typeof $Zevoro !== "undefined")
            return;
        if ($ActivationApp.initialized) {
            start();
            return;
        }
        DelayedCallback.setTimeout(root, function () {
            var started = function () {
                $ActivationApp.activationFinished.disconnect(started);
                Tarvex.Launcher.pop(root);
                root.start();
            };
            $ActivationApp.activationFinished.connect(started);
            $ActivationApp.init();
        }, 0);
    }
}
