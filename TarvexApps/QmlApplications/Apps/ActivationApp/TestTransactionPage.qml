import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// Offers a test sale after the activation, and cancels it when it went through.
Tarvex.Page {
    id: page

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    property bool failed: false
    property bool running: false
    property bool cancelling: false
    // The test sale went through and its undo failed: its row still owes the undo, which the
    // settlement sends; it is never offered on the pending list.
    property bool undoFailed: false
    // What follows the sale once the sale app has closed.
    property var afterSale: null

    title: qsTr("Ativação")
    popEnabled: false
    // Not while the sale and its cancellation run: this page tells how the cancellation went (a
    // failed one leaves the sale to the settlement), and the start-up's pending list that would
    // follow it would take its place while the undo still runs.
    abortEnabled: !running

    // A page closed between an approved test sale and its undo must not keep the PIN pad.
    Component.onDestruction: $PaymentApp.releaseTestSaleHold()

    function finish(done) {
        Tarvex.Launcher.replace(folder + "ActivationFinishedPage.qml", { testTransactionDone: done });
    }

    Connections {
        target: page.running ? $PaymentApp : null
        function onPayStarted() {
            // A point-of-sale sale that took the PIN pad as the test sale ended is the window's.
            if (!$PaymentApp.testSaleRunning())
                return;
            Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, {}, function () {
                var next = page.afterSale;
                page.afterSale = null;
                if (next)
                    next();
            });
        }
        function onTestPayFinished(success, transactionId) {
            var next = function () {
                if (success) {
                    page.cancelling = true;
                    $CancelationApp.testCancel(transactionId);
                } else {
                    page.running = false;
                    page.failed = true;
                }
            };
            // The sale app, when it opened, closes first (after the current event), so that the
            // outcome shows on the activation's own page and the finished page takes its place,
            // not the sale app's; the activation app stays.
            if (Tarvex.Launcher.runningApp() === AppIdEnum.AUTHORIZATION) {
                page.afterSale = next;
                Tarvex.Launcher.close();
            } else {
                next();
            }
        }
    }

    Connections {
        target: page.cancelling ? $CancelationApp : null
        function onTestCancelFinished(success) {
            page.cancelling = false;
            page.running = false;
            if (success) {
                page.finish(true);
            } else {
                page.undoFailed = true;
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width * 0.9
        spacing: V.Velmora.defaultMargin

        QQC2.BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: page.cancelling
            running: visible
        }
        QQC2.Label {
            objectName: "headline"
            Layout.fillWidth: true
            visible: !page.running || page.cancelling
            text: page.cancelling ? qsTr("Cancelando transação")
                                  : page.undoFailed ? qsTr("A venda teste não foi cancelada!")
                                  : page.failed ? qsTr("Falha na venda!") : qsTr("Ativação concluída!")
            font: V.Velmora.h3
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        QQC2.Label {
            Layout.fillWidth: true
            visible: !page.running
            text: page.undoFailed ? qsTr("A venda de R$ 1,00 ainda não foi desfeita: o terminal a desfará sozinho.")
                                  : page.failed ? qsTr("Tentar novamente?") : qsTr("Deseja realizar uma venda teste?")
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }

    footer: Tarvex.ConfirmFooter {
        visible: !page.running
        // After a failed undo there is nothing to try again: the operator goes on.
        cancelEnabled: !page.undoFailed
        confirmButtonText: page.undoFailed ? qsTr("Continuar") : qsTr("Sim")
        onCancelClicked: page.finish(false)
        onConfirmClicked: {
            if (page.undoFailed) {
                page.finish(false);
                return;
            }
            page.running = true;
            page.failed = false;
            $PaymentApp.testPay();
        }
    }
}
