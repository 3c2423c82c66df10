import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Tarvex.Enums 1.0
import Velmora.Controls 1.0 as V
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// A receipt (optional logo above a block of text) drawn at the thermal printer's width and
// printed through `$PrinterProvider`. A printer error asks whether to try again.
Item {
    id: printable

    property alias text: receiptText.text
    property alias logo: logoImage.source
    property bool loadingVisible: true
    property int printResult: 0

    signal printFinished()

    width: 384
    height: receipt.height

    // Printed after the receipt has been laid out.
    function printReceipt() {
        DelayedCallback.setTimeout(printable, function () { d.printNow(); }, 100);
    }

    Rectangle {
        id: receipt
        width: 384
        height: column.height
        color: "white"

        Column {
            id: column
            width: parent.width
            spacing: V.Velmora.defaultMargin

            Image {
                id: logoImage
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width / 2
                visible: source.toString() !== ""
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
            }

            Text {
                id: receiptText
                width: parent.width
                visible: text !== ""
                font: V.Velmora.receiptsFont
                color: "black"
            }
        }
    }

    QtObject {
        id: d

        property Item printingPage: null
        property QtObject printer: null

        function errorText(status) {
            switch (status) {
            case PrinterStatusEnum.BUSY: return qsTr("Impressora ocupada.");
            case PrinterStatusEnum.UNFINISHED: return qsTr("Impressão inacabada.");
            case PrinterStatusEnum.MALFUNCTIONS: return qsTr("Mal funcionamento.");
            case PrinterStatusEnum.OUT_OF_PAPER: return qsTr("Sem papel, \nverifique a bobina.");
            case PrinterStatusEnum.OVERHEAT: return qsTr("Super aquecimento.");
            case PrinterStatusEnum.UNDERVOLTAGE:
            case PrinterStatusEnum.OVERVOLTAGE: return qsTr("Falha de energia.");
            default: return qsTr("Erro na impressão.");
            }
        }

        function printNow() {
            printingPage = printable.loadingVisible ? Launcher.push(printingPageComponent, {}) : null;
            if (receipt.height === 0) {
                finished(PrinterStatusEnum.OK);
                return;
            }
            if (typeof $PrinterProvider === "undefined" || !$PrinterProvider) {
                // Nobody may be left waiting for a receipt that cannot be printed.
                console.warn("Printable: no printer on this terminal; the receipt is not printed");
                finished(PrinterStatusEnum.OK);
                return;
            }
            var target = $PrinterProvider;
            var grabbing = receipt.grabToImage(function (result) {
                printer = target;
                target.printFinished.connect(finished);
                target.print(result.image, true);
            });
            if (!grabbing) {
                console.warn("Printable: the receipt could not be drawn for printing");
                finished(PrinterStatusEnum.UNKNOWN_ERROR);
            }
        }

        function finished(status) {
            if (printer) {
                printer.printFinished.disconnect(finished);
                printer = null;
            }
            if (status !== PrinterStatusEnum.OK) {
                printable.printResult = status;
                Launcher.push(retryPageComponent, { status: status });
                return;
            }
            printable.printFinished();
            if (printingPage && Launcher.view && Launcher.view.currentItem === printingPage)
                Launcher.pop();
        }
    }

    Component {
        id: printingPageComponent

        Page {
            title: qsTr("Recibo")
            popEnabled: false

            Loading {
                visible: true
                inProgressMessage: qsTr("Imprimindo...")
            }
        }
    }

    Component {
        id: retryPageComponent

        Page {
            id: retryPage

            property int status: PrinterStatusEnum.UNKNOWN_ERROR

            title: qsTr("Erro de impressão")
            popEnabled: false

            Column {
                anchors.centerIn: parent
                width: parent.width
                spacing: V.Velmora.defaultMargin

                QQC2.Label {
                    objectName: "printErrorText"
                    width: parent.width
                    text: d.errorText(retryPage.status)
                    font: V.Velmora.h4
                    color: V.Velmora.primaryTextColor
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                QQC2.Label {
                    width: parent.width
                    text: qsTr("Tentar novamente?")
                    font: V.Velmora.h4
                    color: V.Velmora.primaryTextColor
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            footer: ConfirmFooter {
                cancelButtonText: qsTr("Não")
                confirmButtonText: qsTr("Sim")
                onCancelClicked: printable.printFinished()
                onConfirmClicked: {
                    printable.loadingVisible = true;
                    printable.printReceipt();
                }
            }
        }
    }
}
