import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "ReceiptPrinting"

    readonly property string receiptText: [
        "        TARVEX DEMONSTRACAO",
        "CNPJ: 12.345.678/0001-95",
        "--------------------------------------",
        "VISA CREDITO A VISTA",
        "************1234",
        "VALOR APROVADO:              R$ 12,34",
        "--------------------------------------",
        "        DOC TEF: 000123456",
        "              1.5.10"
    ].join("\n")

    Component {
        id: receiptPage
        Page {
            property alias receipt: printable
            title: "Venda"

            Printable {
                id: printable
                text: testCase.receiptText
                logo: "qrc:/Tarvex/Controls/assets/messages/approved.png"
            }
        }
    }

    SignalSpy { id: finishedSpy; signalName: "printFinished" }

    function openReceipt(properties) {
        TestHost.setPresent("$PrinterProvider", true);
        var page = pushPage(receiptPage);
        for (var key in properties)
            page.receipt[key] = properties[key];
        finishedSpy.target = page.receipt;
        finishedSpy.clear();
        settle();
        return page.receipt;
    }

    function printer() {
        return TestHost.printer;
    }

    function test_printing_page_while_printing_then_back() {
        var receipt = openReceipt({});
        printer().autoFinish = false;
        compare(receipt.width, 384);
        verify(receipt.height > 0);
        receipt.printReceipt();
        tryVerify(function () { return printer().printCount === 1; }, 2000);
        compare(currentPage().title, "Recibo");
        compare(shell.stackView.depth, 2);
        screenshot("printable_printing");
        verify(printer().lastDither, "printed with dithering");
        compare(printer().lastImageSize.width, 384);
        compare(printer().lastImageSize.height, receipt.height);
        TestHost.savePrintedImage("printable_receipt_as_printed");
        printer().finish(PrinterStatusEnum.OK);
        compare(finishedSpy.count, 1);
        compare(shell.stackView.depth, 1, "the printing page is gone");
    }

    function test_without_the_printing_page() {
        var receipt = openReceipt({ loadingVisible: false });
        receipt.printReceipt();
        tryVerify(function () { return finishedSpy.count === 1; }, 2000);
        compare(printer().printCount, 1);
        compare(shell.stackView.depth, 1, "nothing pushed, nothing popped");
        compare(currentPage().title, "Venda");
    }

    function test_printer_errors_ask_to_try_again_data() {
        return [
            { tag: "busy", status: PrinterStatusEnum.BUSY, text: "Impressora ocupada." },
            { tag: "unfinished", status: PrinterStatusEnum.UNFINISHED, text: "Impressão inacabada." },
            { tag: "malfunctions", status: PrinterStatusEnum.MALFUNCTIONS, text: "Mal funcionamento." },
            { tag: "out of paper", status: PrinterStatusEnum.OUT_OF_PAPER, text: "Sem papel, \nverifique a bobina." },
            { tag: "overheat", status: PrinterStatusEnum.OVERHEAT, text: "Super aquecimento." },
            { tag: "undervoltage", status: PrinterStatusEnum.UNDERVOLTAGE, text: "Falha de energia." },
            { tag: "overvoltage", status: PrinterStatusEnum.OVERVOLTAGE, text: "Falha de energia." },
            { tag: "wrong format", status: PrinterStatusEnum.DATA_WRONG_FORMAT, text: "Erro na impressão." },
            { tag: "too large", status: PrinterStatusEnum.DATA_TOO_LARGE, text: "Erro na impressão." },
            { tag: "unknown", status: PrinterStatusEnum.UNKNOWN_ERROR, text: "Erro na impressão." },
        ];
    }

    function test_printer_errors_ask_to_try_again(data) {
        var receipt = openReceipt({});
        printer().nextStatus = data.status;
        receipt.printReceipt();
        tryVerify(function () { return currentPage().title === "Erro de impressão"; }, 2000);
        compare(receipt.printResult, data.status);
        compare(findChild(currentPage(), "printErrorText").text, data.text);
        compare(finishedSpy.count, 0);
        verify(!currentPage().popEnabled);
        if (data.tag === "out of paper")
            screenshot("printable_retry_out_of_paper");
    }

    function test_retry_prints_again_until_it_works() {
        var receipt = openReceipt({});
        printer().nextStatus = PrinterStatusEnum.OUT_OF_PAPER;
        receipt.printReceipt();
        tryVerify(function () { return currentPage().title === "Erro de impressão"; }, 2000);
        var retryPage = currentPage();
        printer().nextStatus = PrinterStatusEnum.OK;
        keyClick(Qt.Key_Return); // "Sim"
        tryVerify(function () { return finishedSpy.count === 1; }, 2000);
        compare(printer().printCount, 2);
        compare(currentPage(), retryPage, "the retry page is the page owner's to remove");
    }

    function test_giving_up_finishes_without_printing() {
        var receipt = openReceipt({});
        printer().nextStatus = PrinterStatusEnum.BUSY;
        receipt.printReceipt();
        tryVerify(function () { return currentPage().title === "Erro de impressão"; }, 2000);
        keyClick(Qt.Key_Escape); // "Não"
        compare(finishedSpy.count, 1);
        compare(printer().printCount, 1);
    }

    function test_empty_receipt_finishes_without_printing() {
        var receipt = openReceipt({ text: "", logo: "" });
        compare(receipt.height, 0);
        receipt.printReceipt();
        tryVerify(function () { return finishedSpy.count === 1; }, 2000);
        compare(printer().printCount, 0);
        compare(shell.stackView.depth, 1, "the printing page came and went");
    }

    function test_without_a_printer_the_receipt_counts_as_printed() {
        var receipt = openReceipt({});
        TestHost.setPresent("$PrinterProvider", false);
        ignoreWarning(new RegExp("no printer"));
        receipt.printReceipt();
        tryVerify(function () { return finishedSpy.count === 1; }, 2000);
        compare(printer().printCount, 0);
        compare(shell.stackView.depth, 1);
    }
}
