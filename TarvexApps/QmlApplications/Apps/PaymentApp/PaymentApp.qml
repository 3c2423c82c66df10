import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import TarvexComponents 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The sale app's root page. In the integration flow it waits for the sale app's requests
// (payment type, amount or installments, QR code, PIN progress); stand-alone it builds the sale
// itself, its first page shown as its own content.
Tarvex.Page {
    id: root

    property bool posFlow: typeof $Zevoro === "undefined"
    property bool manualEntry: false
    property int operationType: PayOperationType.AUTHORIZATION
    property var initialAmount: 0
    property int cardType: -1
    property var originalTransaction: null

    readonly property string folder: PaymentRequest.folder
    readonly property alias content: firstPage.item

    title: firstPage.item && firstPage.item.title ? firstPage.item.title : qsTr("Venda")
    popEnabled: posFlow && (!firstPage.item || firstPage.item.popEnabled)
    abortEnabled: true
    onPop: function () {
        if (firstPage.item)
            firstPage.item.pop();
        else
            Tarvex.Launcher.close();
    }
    onAbort: function () {
        if (firstPage.item) {
            firstPage.item.abort();
        } else if ($PaymentApp.paymentInProgress() || !posFlow) {
            $PaymentApp.abortPayment();
        } else {
            Tarvex.Launcher.close();
        }
    }

    function provider() {
        return $PaymentApp.payRequestProvider;
    }

    function start() {
        $PaymentApp.resetPayment();
        var p = provider();
        p.manualEntry = root.manualEntry;
        p.operationType = root.operationType;
        if (root.originalTransaction) {
            p.originalAmount = root.originalTransaction.amount;
            p.originalNsu = root.originalTransaction.chargeNsu;
        }
        if (root.cardType !== -1) {
            p.paymentType = PaymentType.ASK_USER;
            firstPage.setSource(folder + "SelectPaymentTypePage.qml", { cardTypesOnly: true, inRoot: true });
        } else if (root.operationType !== PayOperationType.AUTHORIZATION) {
            p.paymentType = PaymentType.CREDIT;
            if (root.operationType === PayOperationType.INCREMENTAL_PRE_AUTHORIZATION && root.originalTransaction) {
                p.installmentType = root.originalTransaction.installmentType;
                p.installmentNumber = root.originalTransaction.installmentNumber;
            }
            firstPage.setSource(folder + "GetAmountPage.qml", { inRoot: true });
        } else {
            firstPage.setSource(folder + "GetAmountPage.qml", { inRoot: true, initialAmount: root.initialAmount });
        }
    }

    Component.onCompleted: {
        PaymentRequest.isZevoro = typeof $Zevoro !== "undefined";
        PaymentRequest.transactionRestrictionList = undefined;
        PaymentRequest.currentTransactionRestriction = undefined;
        if (!posFlow)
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

    Loader {
        id: firstPage
        anchors.fill: parent
        focus: true
    }

    PPCompCallbacks {
        title: qsTr("Venda")
        approvedMessage: qsTr("PAGAMENTO\nAPROVADO")
    }

    Connections {
        target: $PaymentApp

        function onStartUpdateRequest(transactionParameters) {
            var p = root.provider();
            p.paymentType = transactionParameters.paymentType;
            var list = [];
            try {
                list = JSON.parse(transactionParameters.transactionRestrictionList);
            } catch (error) {
                console.warn("The product's restrictions could not be read");
            }
            PaymentRequest.transactionRestrictionList = list;
            var type = Number(transactionParameters.paymentType);
            var kind = Number(transactionParameters.installmentType);
            var withoutAmount = Number(transactionParameters.amount) === 0;
            if (type === PaymentType.CREDIT && kind === InstallmentType.UNDEFINED) {
                Tarvex.Launcher.push(root.folder + "SelectInstallmentTypePage.qml", {});
            } else if (type === PaymentType.CREDIT && withoutAmount) {
                // The request named how the credit is split: the operator types only the amount,
                // within the limits of that kind.
                p.installmentType = kind;
                PaymentRequest.currentTransactionRestriction = PaymentRequest.restrictionOfKind(list, kind);
                Tarvex.Launcher.push(root.folder + "GetAmountPage.qml", { firstOfUpdate: true });
            } else if ((type === PaymentType.DEBIT || type === PaymentType.VOUCHER) && withoutAmount) {
                PaymentRequest.currentTransactionRestriction = list.length > 0 ? list[0] : undefined;
                Tarvex.Launcher.push(root.folder + "GetAmountPage.qml", {});
            }
        }

        function onStartPreSelectPayRequest() {
            Tarvex.Launcher.push(root.folder + "SelectPaymentTypePage.qml", {});
        }

        function onQrCodeStarted() {
            Tarvex.Launcher.push(root.folder + "QRCode/QRCodePage.qml", {});
        }
    }

    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null

        function onUpdatePinData(message, pinLength) {
            var view = Tarvex.Launcher.view;
            var top = view ? view.currentItem : null;
            if (Qt.platform.os === "android") {
                if (!top || top.objectName !== "AndroidPinPage")
                    Tarvex.Launcher.push(root.folder + "AndroidPinPage.qml", { message: message });
            } else if (message !== "" && (!top || top.objectName !== "GetPinPage")) {
                Tarvex.Launcher.push(root.folder + "GetPinPage.qml", { pinLength: pinLength });
            }
        }
    }
}
