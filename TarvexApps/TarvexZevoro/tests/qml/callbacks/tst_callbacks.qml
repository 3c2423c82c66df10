import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0

// The payment prompts of the screens: each request from the payment thread opens its page, and
// every way out of a page answers once.
ScreenTestCase {
    id: testCase
    name: "PaymentPrompts"

    SignalSpy { id: menuSpy; target: $PPComp; signalName: "getMenuSelectionFinished" }
    SignalSpy { id: typedSpy; target: $PPComp; signalName: "getClearDataFinished" }
    SignalSpy { id: confirmSpy; target: $PPComp; signalName: "confirmTransactionFinished" }
    SignalSpy { id: printSpy; target: $PPComp; signalName: "printReceiptsFinished" }

    property var sale: null

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
        for (var spy of [menuSpy, typedSpy, confirmSpy, printSpy])
            spy.clear();
        Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, {});
        settle();
        sale = currentPage();
        compare(sale.title, "Venda");
    }

    function test_menu_answers_the_chosen_position() {
        $PPComp.startGetMenuSelection("Parcelas", ["1x", "2x", "3x"], 0);
        settle();
        compare(currentPage().title, "Parcelas");
        screenshot("menu");
        keyClick(Qt.Key_2);
        compare(menuSpy.count, 1);
        compare(menuSpy.signalArguments[0][0], 2);
        currentPage().abort();
        compare(menuSpy.count, 1, "a page answers once");
    }

    function test_menu_ways_out_answer_minus_one_data() {
        return [
            { tag: "time-out", leave: function (page) { page.secondMs = 10; } },
            { tag: "abort", leave: function (page) { page.abort(); } },
            { tag: "escape", leave: function (page) { keyClick(Qt.Key_Escape); } },
            { tag: "page removed", leave: function (page) { Tarvex.Launcher.pop(); } }
        ];
    }

    function test_menu_ways_out_answer_minus_one(data) {
        $PPComp.startGetMenuSelection("Parcelas", ["1x", "2x"], 5);
        settle();
        data.leave(currentPage());
        tryCompare(menuSpy, "count", 1, 2000);
        compare(menuSpy.signalArguments[0][0], -1);
        wait(30);
        compare(menuSpy.count, 1);
    }

    function test_typed_values_by_prompt_data() {
        return [
            { tag: "cvv", code: GetClearDataMessageCode.CVV, masked: true, placeholder: "000" },
            { tag: "card number", code: GetClearDataMessageCode.CARD_NUMBER, masked: true, placeholder: "" },
            { tag: "month", code: GetClearDataMessageCode.MONTH, masked: true, placeholder: "", keys: "12" },
            { tag: "year", code: GetClearDataMessageCode.YEAR, masked: true, placeholder: "" },
            { tag: "last four digits", code: GetClearDataMessageCode.LAST_FOUR_DIGITS, masked: false, placeholder: "0000" },
            { tag: "cpf", code: GetClearDataMessageCode.CPF, masked: false, placeholder: "",
              inputType: Tarvex.TextField.Cpf, keys: "52998224725" },
            { tag: "cpf or cnpj", code: GetClearDataMessageCode.CPF_OR_CNPJ, masked: false, placeholder: "",
              inputType: Tarvex.TextField.CpfOrCnpj, keys: "52998224725" }
        ];
    }

    function test_typed_values_by_prompt(data) {
        var keys = data.keys === undefined ? "1357" : data.keys;
        $PPComp.startGetClearData(data.code, keys.length, keys.length, 0, false, "Digite:", "Venda");
        settle();
        var page = currentPage();
        compare(page.messageCode, data.code);
        compare(page.textField.echoMode === TextInput.Password, data.masked);
        compare(page.textField.placeholderText, data.placeholder);
        if (data.inputType !== undefined)
            compare(page.inputType, data.inputType);
        for (var key of keys)
            keyClick(key);
        screenshot("typed_" + data.tag.replace(/ /g, "_"));
        keyClick(Qt.Key_Return);
        tryCompare(typedSpy, "count", 1, 1000);
        compare(typedSpy.signalArguments[0][0], keys);
    }

    function test_typed_value_times_out_after_the_last_key() {
        $PPComp.startGetClearData(GetClearDataMessageCode.CVV, 3, 4, 3, false, "CVV", "Venda");
        settle();
        var page = currentPage();
        page.secondMs = 60; // 180 ms without a key
        for (var i = 0; i < 4; ++i) {
            wait(100);
            keyClick("1");
        }
        compare(typedSpy.count, 0, "each key restarted the wait");
        tryCompare(typedSpy, "count", 1, 2000);
        compare(typedSpy.signalArguments[0][0], "");
    }

    function test_typed_value_abort_answers_empty() {
        $PPComp.startGetClearData(GetClearDataMessageCode.CARD_NUMBER, 13, 19, 0, false, "Cartão", "Venda");
        settle();
        keyClick("4");
        currentPage().abort();
        compare(typedSpy.count, 1);
        compare(typedSpy.signalArguments[0][0], "");
    }

    // The program's abort answers the open prompt in the page's place: the page closes and never
    // answers again, neither by its time-out nor as it goes (a later prompt would take that
    // answer as its own).
    function test_prompt_answered_by_the_abort_gives_no_second_answer_data() {
        return [
            { tag: "typed value", spy: typedSpy,
              ask: function () { $PPComp.startGetClearData(GetClearDataMessageCode.CARD_NUMBER, 13, 19, 1, false, "Cartão", "Venda"); },
              answerElsewhere: function () { $PPComp.getClearDataFinished(""); } },
            { tag: "menu", spy: menuSpy,
              ask: function () { $PPComp.startGetMenuSelection("Parcelas", ["1x", "2x"], 1); },
              answerElsewhere: function () { $PPComp.getMenuSelectionFinished(-1); } },
            { tag: "confirmation", spy: confirmSpy,
              ask: function () { $PPComp.confirmTransaction({ amount: 1234, chargeNsu: "000000123" }); },
              answerElsewhere: function () { $PPComp.confirmTransactionFinished(false); } }
        ];
    }

    function test_prompt_answered_by_the_abort_gives_no_second_answer(data) {
        data.ask();
        settle();
        var page = currentPage();
        verify(page !== sale);
        if (page.secondMs !== undefined)
            page.secondMs = 10;
        data.answerElsewhere();
        compare(data.spy.count, 1);
        settle();
        compare(currentPage(), sale, "the prompt's page closed");
        wait(50);
        compare(data.spy.count, 1, "the page gave a second answer");
    }

    function test_nothing_typed_reaches_the_log() {
        TestHost.startLogCapture();
        $PPComp.startGetClearData(GetClearDataMessageCode.CVV, 3, 4, 0, false, "CVV 9", "Venda");
        settle();
        for (var key of "8642")
            keyClick(key);
        keyClick(Qt.Key_Return);
        tryCompare(typedSpy, "count", 1, 1000);
        $PPComp.notification("CPF 52998224725", TransactionStatus.UNDEFINED, AbecsCommands.DISPLAY);
        var log = TestHost.takeLog().join("\n");
        verify(log.indexOf("ON NOTIFICATION:") >= 0);
        verify(log.indexOf("52998224725") < 0, "prompt texts are not logged");
        verify(log.indexOf("GET CLEAR DATA") >= 0);
        verify(log.indexOf("8642") < 0, log);
        verify(log.indexOf("CVV 9") < 0, "page parameters are not logged");
    }

    function test_notifications_share_one_page_with_normalised_text() {
        $PPComp.notification("  INSIRA   OU PASSE  \n   O  CARTAO  ", TransactionStatus.CHECK_CARD_EVENT,
                             AbecsCommands.GET_CARD);
        settle();
        var page = currentPage();
        compare(page.objectName, "NotificationPage");
        compare(page.shownMessage, "INSIRA OU PASSE\nO CARTAO");
        verify(page.abortEnabled);
        verify(page.summaryShown, "the sale's summary shows above a card prompt");
        screenshot("notification_card_prompt");
        var depth = shell.stackView.depth;
        $PPComp.notification("PROCESSANDO", TransactionStatus.PROCESSING_ONLINE, AbecsCommands.GO_ON_CHIP);
        settle();
        compare(shell.stackView.depth, depth, "the page on top took it");
        compare(page.shownMessage, "PROCESSANDO");
        verify(!page.summaryShown);
        verify(findChild(page, "busy").visible);
        screenshot("notification_processing");
        $PPComp.notification("", TransactionStatus.PROCESSING_ONLINE, AbecsCommands.GO_ON_CHIP);
        $PPComp.notification("FIM", TransactionStatus.PROCESSING_ONLINE, AbecsCommands.CLOSE);
        compare(page.shownMessage, "PROCESSANDO");
        page.abort();
        compare(page.abortEnabled, true);
    }

    function test_code_messages_beep_only_with_a_sound_provider() {
        $PPComp.notification("COD: 51 NEGADA", TransactionStatus.VALIDATING_ONLINE, AbecsCommands.GO_ON_CHIP);
        settle();
        compare(TestHost.sound.count("beep"), 0);
        TestHost.setPresent("$SoundProvider", true);
        $PPComp.notification("COD: 05 NEGADA", TransactionStatus.VALIDATING_ONLINE, AbecsCommands.GO_ON_CHIP);
        compare(TestHost.sound.count("beep"), 1);
        $PPComp.notification("APROVADA", TransactionStatus.VALIDATING_ONLINE, AbecsCommands.GO_ON_CHIP);
        compare(TestHost.sound.count("beep"), 1);
    }

    function test_remove_card_alternates_until_another_message() {
        $PPComp.notification("APROVADA", TransactionStatus.UNDEFINED, AbecsCommands.GO_ON_CHIP);
        settle();
        var page = currentPage();
        page.alternationIntervalMs = 40;
        $PPComp.notification("RETIRE O CARTAO", TransactionStatus.UNDEFINED, AbecsCommands.REMOVE_CARD);
        compare(page.shownMessage, "RETIRE O CARTAO");
        tryCompare(page, "shownMessage", "REMOVA O CARTÃO", 1000);
        screenshot("notification_remove_card");
        $PPComp.notification("OUTRO TEXTO", TransactionStatus.UNDEFINED, AbecsCommands.REMOVE_CARD);
        tryCompare(page, "shownMessage", "RETIRE O CARTAO", 1000);
        $PPComp.notification("OBRIGADO", TransactionStatus.UNDEFINED, AbecsCommands.DISPLAY);
        compare(page.shownMessage, "OBRIGADO");
        wait(120);
        compare(page.shownMessage, "OBRIGADO", "the alternation stopped");
    }

    function test_contactless_leds_data() {
        return [{ tag: "none", mask: 0, lit: 0 }, { tag: "blue", mask: 1, lit: 1 }, { tag: "green", mask: 3, lit: 3 },
                { tag: "red", mask: 4, lit: 4 }, { tag: "out of range", mask: 5, lit: 0 }];
    }

    function test_contactless_leds(data) {
        $PPComp.notification("APROXIME O CARTAO", TransactionStatus.CHECK_CARD_EVENT, AbecsCommands.GET_CARD);
        settle();
        var page = currentPage();
        $PPComp.showContactlessLeds(data.mask);
        compare(page.ledsMask, data.mask);
        for (var n = 1; n <= 4; ++n) {
            var led = findChild(page, "led" + n);
            compare(led.color.a > 0, n === data.lit, "led " + n);
        }
        if (data.mask === 3)
            screenshot("leds_green");
    }

    function test_confirmation_every_way_out_answers_once_data() {
        return [
            { tag: "confirm", act: function (page) { keyClick(Qt.Key_Return); }, answer: true },
            { tag: "cancel", act: function (page) { keyClick(Qt.Key_Escape); }, answer: false },
            { tag: "abort", act: function (page) { page.abort(); }, answer: false },
            { tag: "closed with the app", act: function (page) { Tarvex.Launcher.close(); }, answer: false }
        ];
    }

    function test_confirmation_every_way_out_answers_once(data) {
        $PPComp.confirmTransaction({ amount: 1234, maskedPan: "411111******1111", chargeNsu: "000000123" });
        settle();
        var page = currentPage();
        compare(page.title, "Transação original");
        compare(page.question, "Confirma a transação original?");
        if (data.tag === "confirm")
            screenshot("confirm_transaction");
        data.act(page);
        tryCompare(confirmSpy, "count", 1, 1000);
        compare(confirmSpy.signalArguments[0][0], data.answer);
        wait(20);
        compare(confirmSpy.count, 1);
    }

    function test_receipts_printed_then_cardholder_copy_offered() {
        TestHost.setPresent("$PrinterProvider", true);
        $PPComp.printReceipts(["VIA ESTABELECIMENTO", "VALOR R$ 12,34"], ["VIA CLIENTE", "VALOR R$ 12,34"]);
        tryCompare(TestHost.printer, "printCount", 1, 2000);
        tryVerify(function () { return currentPage().title === "Recibo"; }, 2000);
        screenshot("cardholder_receipt_offer");
        keyClick(Qt.Key_Escape);
        compare(printSpy.count, 1);
        compare(TestHost.printer.printCount, 1, "the cardholder's copy was declined");
    }

    function test_empty_merchant_receipt_does_not_keep_the_payment_waiting() {
        TestHost.setPresent("$PrinterProvider", true);
        $PPComp.printReceipts([], ["VIA CLIENTE"]);
        tryVerify(function () { return currentPage().title === "Recibo"; }, 2000);
        compare(TestHost.printer.printCount, 0);
        keyClick(Qt.Key_Return);
        tryCompare(printSpy, "count", 1, 2000);
        compare(TestHost.printer.printCount, 1);
    }

    function test_without_printing_the_approved_page_releases_the_payment() {
        sale.callbacks.printReceipt = false;
        sale.callbacks.noPrintDelayMs = 300;
        $PPComp.printReceipts(["A"], ["B"]);
        settle();
        compare(printSpy.count, 0);
        compare(currentPage().message, "PAGAMENTO\nAPROVADO");
        screenshot("approved");
        tryCompare(printSpy, "count", 1, 1000);
    }
}
