import QtQuick 2.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The payment prompts of one app: every page that runs payment operations holds one, so that
// the PIN pad's messages, menus, typed values, confirmations and receipts reach the operator
// while the page exists. The pages it opens answer "$PPComp" whichever way they are left.
Item {
    id: component

    property string approvedMessage
    property string title
    property bool printReceipt: true
    // How long the approved page shows when the receipts are not printed.
    property int noPrintDelayMs: 3000

    readonly property string pages: "qrc:/TarvexComponents/PPCompCallbacks/"

    Component {
        id: approvedPage
        Tarvex.StatePage {
            gifPath: "qrc:/Tarvex/Controls/assets/gifs/approved.gif"
            iconName: "check-circle"
            message: component.approvedMessage
            backgroundColor: V.Velmora.color("Green")
            textColor: "white"
            timeout: -1
        }
    }

    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null

        function onStartGetMenuSelection(title, options, timeout) {
            console.log("GET MENU SELECTION");
            Tarvex.Launcher.push(component.pages + "GetMenuSelectionPage.qml",
                                 { title: title, options: options, timeout: timeout });
        }

        function onStartGetClearData(messageCode, minSize, maxSize, timeout, alphaNumEnabled, description, title) {
            console.log("GET CLEAR DATA");
            Tarvex.Launcher.push(component.pages + "GetClearDataPage.qml", {
                messageCode: messageCode,
                minSize: minSize,
                maxSize: maxSize,
                timeout: timeout,
                inputType: alphaNumEnabled ? Tarvex.TextField.AlphaNumeric : Tarvex.TextField.Numeric,
                label: description,
                title: title
            });
        }

        function onNotification(message, status, command) {
            // The text itself is not logged: prompts may carry card or customer data.
            console.log("ON NOTIFICATION:", status, command);
            if (command === AbecsCommands.CLOSE || message === "")
                return;
            var view = Tarvex.Launcher.view;
            if (view && view.currentItem && view.currentItem.objectName === "NotificationPage")
                return; // the page on top takes it itself
            Tarvex.Launcher.push(component.pages + "NotificationPage.qml", {
                objectName: "NotificationPage",
                title: component.title,
                message: message,
                status: status,
                command: command
            });
        }

        function onPrintReceipts(merchantReceipt, cardholderReceipt) {
            console.log("PRINT RECEIPTS");
            Tarvex.Launcher.push(approvedPage);
            if (!component.printReceipt) {
                DelayedCallback.setTimeout(component, function () { $PPComp.printReceiptsFinished(); },
                                           component.noPrintDelayMs);
                return;
            }
            var merchantComponent = Qt.createComponent(component.pages + "MerchantReceiptPrintPage.qml");
            var merchantPage = merchantComponent.createObject(Tarvex.Launcher.view,
                                                              { receipt: merchantReceipt, visible: false });
            merchantPage.printFinished.connect(function () {
                var cardholderPage = Tarvex.Launcher.replace(component.pages + "CardholderReceiptPrintPage.qml",
                                                             { receipt: cardholderReceipt });
                cardholderPage.printFinished.connect(function () { $PPComp.printReceiptsFinished(); });
            });
        }

        function onConfirmTransaction(original) {
            console.log("CONFIRM TRANSACTION");
            Tarvex.Launcher.push(component.pages + "ConfirmTransactionPage.qml", {
                transactionDetails: original,
                question: qsTr("Confirma a transação original?")
            });
        }
    }

    Component.onCompleted: console.log("PPCompCallbacks.qml::Component.onCompleted")
}
