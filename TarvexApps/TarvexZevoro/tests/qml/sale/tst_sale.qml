import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import Tarvex.TestSupport 1.0
import "qrc:/QmlApplications/Apps/PaymentApp"

// The sale app's pages: the requests of a running sale (payment type, installments, amount,
// QR code), the restriction lists, the limits and their texts in Brazilian currency, single
// options taken at once, and a stand-alone sale from the amount to its start.
ScreenTestCase {
    id: testCase
    name: "Sale"

    readonly property string folder: "qrc:/QmlApplications/Apps/PaymentApp/"
    property var root: null

    function init() {
        initScreen();
        ZevoroHost.reset();
        TestHost.setPresent("$Zevoro", true);
        PaymentRequest.isZevoro = true;
        TestHost.setPresent("$SoundProvider", true);
        PaymentRequest.transactionRestrictionList = undefined;
        PaymentRequest.currentTransactionRestriction = undefined;
    }

    function provider() {
        return ZevoroHost.payment.payRequestProvider;
    }

    function openSale(parameters) {
        Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, parameters ? parameters : { posFlow: false });
        settle();
        settle();
        root = currentPage();
        return root;
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i]);
        settle();
    }

    function optionNames(page) {
        var names = [];
        for (var i = 0; i < page.options.length; ++i)
            names.push(page.options[i].name);
        return names;
    }

    function restriction(kind, extra) {
        var r = { applyToAll: false, paymentType: "Credit", installmentType: kind, minInstallmentNumber: 2,
                  maxInstallmentNumber: 12, minInstallmentAmount: 1, maxInstallmentAmount: 999999999,
                  minTransactionAmount: 1, maxTransactionAmount: 999999999 };
        for (var key in extra)
            r[key] = extra[key];
        return r;
    }

    function requestUpdate(paymentType, amount, list) {
        ZevoroHost.payment.askUpdateRequest({ amount: amount, paymentType: paymentType, installmentType: -1,
                                              installmentNumber: 0,
                                              transactionRestrictionList: JSON.stringify(list) });
        settle();
        return currentPage();
    }

    function test_credit_restrictions_are_sorted_and_choose_the_current_one_data() {
        return [
            { tag: "issuer and none", list: [restriction("Issuer", { minInstallmentNumber: 3 }), restriction("None")],
              names: ["À Vista", "Parcelado c/ juros"], pick: 2, current: "Issuer", next: "InstallmentNumberPage" },
            { tag: "apply to all", list: [restriction("Merchant"), restriction("None", { applyToAll: true })],
              names: ["À Vista", "Parcelado s/ juros", "Parcelado c/ juros"], pick: 2, current: "None",
              next: "InstallmentNumberPage" },
            { tag: "cash with an amount", list: [restriction("Merchant"), restriction("None")],
              names: ["À Vista", "Parcelado s/ juros"], pick: 1, current: "None", next: "SelectInstallmentTypePage",
              answered: true }
        ];
    }

    function test_credit_restrictions_are_sorted_and_choose_the_current_one(data) {
        openSale();
        ZevoroHost.payment.inProgress = true;
        provider().amount = 2000;
        var page = requestUpdate(PaymentType.CREDIT, 2000, data.list);
        compare(page.objectName, "SelectInstallmentTypePage");
        compare(page.title, "Crédito");
        compare(optionNames(page), data.names);
        screenshot("installment_kinds_" + data.tag.replace(/ /g, "_"));
        keyClick(Qt.Key_0 + data.pick);
        settle();
        compare(PaymentRequest.currentTransactionRestriction.installmentType, data.current);
        compare(currentPage().objectName, data.next);
        compare(ZevoroHost.payment.count("updateRequestFinished"), data.answered ? 1 : 0);
        if (data.answered)
            compare(ZevoroHost.payment.lastUpdate().installmentType, InstallmentType.NONE);
    }

    function test_installment_number_bounds_and_answer() {
        openSale();
        ZevoroHost.payment.inProgress = true;
        provider().amount = 3000;
        requestUpdate(PaymentType.CREDIT, 3000, [restriction("Merchant", { minInstallmentNumber: 3, maxInstallmentNumber: 6 })]);
        keyClick(Qt.Key_1);
        settle();
        var page = currentPage();
        compare(page.objectName, "InstallmentNumberPage");
        compare(page.title, "Parcelado s/ juros");
        typeText("8");
        compare(page.textField.errorMessage, "Número máximo: 6");
        screenshot("installments_above_maximum");
        keyClick(Qt.Key_Return);
        settle();
        compare(TestHost.sound.count("beep"), 1);
        compare(ZevoroHost.payment.count("updateRequestFinished"), 0);
        keyClick(Qt.Key_Backspace);
        typeText("2");
        compare(page.textField.errorMessage, "Número mínimo: 3");
        keyClick(Qt.Key_Backspace);
        typeText("4");
        compare(page.textField.errorMessage, "");
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("updateRequestFinished"), 1);
        var answer = ZevoroHost.payment.lastUpdate();
        compare(answer.amount, 3000);
        compare(answer.paymentType, PaymentType.CREDIT);
        compare(answer.installmentType, InstallmentType.MERCHANT);
        compare(answer.installmentNumber, 4);
    }

    // By touch alone: an empty field offers no skip (the page needs a number), a number the page
    // refuses is said and can be corrected, and the corrected number is taken by a click.
    function test_installment_number_by_clicks_after_a_refusal() {
        openSale();
        ZevoroHost.payment.inProgress = true;
        provider().amount = 3000;
        requestUpdate(PaymentType.CREDIT, 3000, [restriction("Merchant")]);
        keyClick(Qt.Key_1);
        settle();
        var page = currentPage();
        compare(page.objectName, "InstallmentNumberPage");
        compare(findButton(page.footer, "Pular"), null, "an empty field cannot be skipped");
        var confirm = findButton(page.footer, "Confirmar");
        verify(!confirm.enabled);
        screenshot("installments_empty");
        mouseClick(confirm);
        settle();
        compare(page.textField.errorMessage, "");
        typeText("1");
        verify(confirm.enabled);
        mouseClick(confirm);
        settle();
        compare(page.textField.errorMessage, "Número mínimo: 2");
        compare(TestHost.sound.count("beep"), 1);
        compare(ZevoroHost.payment.count("updateRequestFinished"), 0);
        keyClick(Qt.Key_Backspace);
        typeText("3");
        verify(confirm.enabled, "the corrected number can be confirmed by touch");
        screenshot("installments_corrected");
        mouseClick(confirm);
        settle();
        compare(ZevoroHost.payment.count("updateRequestFinished"), 1);
        compare(ZevoroHost.payment.lastUpdate().installmentType, InstallmentType.MERCHANT);
        compare(ZevoroHost.payment.lastUpdate().installmentNumber, 3);
    }

    function test_amount_limits_in_brazilian_currency() {
        var money = function (cents) { return (cents / 100).toLocaleCurrencyString(Qt.locale("pt_BR")); };
        PaymentRequest.currentTransactionRestriction = restriction("Merchant", {
            minTransactionAmount: 1000, maxTransactionAmount: 50000, minInstallmentAmount: 600 });
        provider().amount = 0;
        provider().paymentType = PaymentType.CREDIT;
        provider().installmentType = InstallmentType.MERCHANT;
        provider().installmentNumber = 2;
        var page = pushPage(folder + "GetAmountPage.qml", {});
        typeText("500");
        compare(page.textField.errorMessage, "Mínimo: " + money(1000));
        verify(page.textField.errorMessage.indexOf("R$") >= 0);
        screenshot("amount_below_minimum");
        keyClick(Qt.Key_Return);
        settle();
        compare(TestHost.sound.count("beep"), 1);
        compare(currentPage(), page, "a wrong amount never leaves the page");
        typeText("0");
        compare(provider().amount, 5000);
        compare(page.textField.errorMessage, "");
        typeText("1");
        compare(provider().amount, 50001);
        compare(page.textField.errorMessage, "Máximo: " + money(50000));
        page.textField.text = "";
        typeText("1100");
        compare(provider().amount, 1100);
        compare(page.textField.errorMessage, "Parcela mínima: " + money(600));
        screenshot("installment_below_minimum");
    }

    // A stand-alone sale's amount and installment pages start the sale once: a key and a second
    // click before the page goes start nothing more (a second start would be refused by the PIN
    // pad's gate while the first sale runs).
    function test_a_page_that_started_the_sale_starts_it_once_data() {
        return [
            { tag: "amount", page: "GetAmountPage.qml", type: PaymentType.DEBIT, installments: 0,
              value: "1990", button: "Pagar" },
            // 2, then 21 installments: both within the bounds.
            { tag: "installments", page: "InstallmentNumberPage.qml", type: PaymentType.CREDIT, installments: 3,
              value: "2", button: "Confirmar" },
        ];
    }

    function test_a_page_that_started_the_sale_starts_it_once(data) {
        TestHost.setPresent("$Zevoro", false);
        PaymentRequest.isZevoro = false;
        provider().amount = data.installments > 0 ? 3000 : 0;
        provider().paymentType = data.type;
        if (data.installments > 0)
            provider().installmentType = InstallmentType.MERCHANT;
        var page = pushPage(folder + data.page, {});
        tryVerify(function () { return page.textField.activeFocus; }, 2000, "the field has the keyboard");
        typeText(data.value);
        var button = findButton(page.footer, data.button);
        verify(button !== null && button.enabled);
        mouseClick(button);
        settle();
        compare(ZevoroHost.payment.count("pay"), 1);
        keyClick(Qt.Key_1);
        settle();
        mouseClick(button);
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("pay"), 1, "the page has answered");
    }

    function test_amount_page_answers_a_running_debit_update() {
        openSale();
        ZevoroHost.payment.inProgress = true;
        provider().amount = 0;
        var page = requestUpdate(PaymentType.DEBIT, 0, [restriction("None", { paymentType: "Debit", minTransactionAmount: 200 })]);
        compare(page.objectName, "GetAmountPage");
        compare(page.title, "Débito");
        compare(page.popEnabled, false, "a running debit sale cannot go back");
        typeText("2500");
        screenshot("amount_running_debit");
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("updateRequestFinished"), 1);
        compare(ZevoroHost.payment.lastUpdate().amount, 2500);
        compare(ZevoroHost.payment.lastUpdate().paymentType, PaymentType.DEBIT);
    }

    function test_single_payment_type_is_taken_at_once_data() {
        return [
            { tag: "with an amount", amount: 1234, page: "SelectPaymentTypePage", finished: 1 },
            { tag: "without an amount", amount: 0, page: "GetAmountPage", finished: 0 }
        ];
    }

    function test_single_payment_type_is_taken_at_once(data) {
        ZevoroHost.merchant.paymentTypes = [{ name: "Débito", paymentType: PaymentType.DEBIT }];
        openSale();
        var depth = shell.stackView.depth;
        provider().amount = data.amount;
        ZevoroHost.payment.askPreSelection();
        settle();
        settle();
        compare(provider().paymentType, PaymentType.DEBIT);
        compare(ZevoroHost.payment.count("preSelectPayRequestFinished"), data.finished);
        if (data.amount === 0) {
            compare(currentPage().objectName, "GetAmountPage");
            compare(shell.stackView.depth, depth + 1, "the amount page replaced the selection page");
            screenshot("single_type_amount");
        }
    }

    // A request that leaves the payment type open: the sale holds the PIN pad while the operator
    // chooses (paymentInProgress is true), and waits for the pre-selection's answer, not for an
    // update request's.
    function test_pre_selection_answers_the_sales_wait_data() {
        return [
            { tag: "debit", keys: [Qt.Key_2], type: PaymentType.DEBIT, kind: InstallmentType.UNDEFINED },
            { tag: "credit at sight", keys: [Qt.Key_1, Qt.Key_1], type: PaymentType.CREDIT, kind: InstallmentType.NONE },
            { tag: "credit kind page back to the types, then debit", keys: [Qt.Key_1, "back", Qt.Key_2],
              type: PaymentType.DEBIT, kind: InstallmentType.NONE }
        ];
    }

    function test_pre_selection_answers_the_sales_wait(data) {
        openSale();
        provider().amount = 100;
        ZevoroHost.payment.askPreSelection();
        settle();
        verify(ZevoroHost.payment.paymentInProgress(), "the sale holds the PIN pad while the operator chooses");
        compare(currentPage().objectName, "SelectPaymentTypePage");
        for (var i = 0; i < data.keys.length; ++i) {
            if (data.keys[i] === "back") {
                compare(currentPage().objectName, "SelectInstallmentTypePage");
                currentPage().pop();
                settle();
                compare(currentPage().objectName, "SelectPaymentTypePage", "back to the payment types");
                verify(ZevoroHost.payment.waitsForPreSelection(), "the sale still waits for the choice");
            } else {
                keyClick(data.keys[i]);
                settle();
            }
        }
        compare(ZevoroHost.payment.count("preSelectPayRequestFinished"), 1);
        compare(ZevoroHost.payment.count("updateRequestFinished"), 0);
        compare(provider().paymentType, data.type);
        compare(provider().installmentType, data.kind);
        verify(!ZevoroHost.payment.waitsForPreSelection());
    }

    // The credit kind asked by the card payment: its back arrow ends the update request (the
    // sale is cancelled), its abort ends the sale.
    function test_credit_kind_of_a_running_card_payment_back_and_abort_data() {
        return [ { tag: "back", act: "pop" }, { tag: "abort", act: "abort" } ];
    }

    function test_credit_kind_of_a_running_card_payment_back_and_abort(data) {
        openSale();
        provider().amount = 2000;
        var page = requestUpdate(PaymentType.CREDIT, 2000, [restriction("None"), restriction("Merchant")]);
        compare(page.objectName, "SelectInstallmentTypePage");
        verify(ZevoroHost.payment.waitsForUpdateRequest());
        page[data.act]();
        settle();
        compare(ZevoroHost.payment.count("updateRequestFinished"), 1);
        compare(ZevoroHost.payment.lastUpdate().amount, 0);
        compare(ZevoroHost.payment.count("preSelectPayRequestFinished"), 0);
        compare(ZevoroHost.payment.count("abortPayment"), data.act === "abort" ? 1 : 0);
        verify(!ZevoroHost.payment.paymentInProgress());
    }

    // A credit the request already split (a point-of-sale file's 731 and 732, no amount): the card
    // payment asks only the amount, within the limits of that kind (or of the product's
    // restriction for every kind, when none is of that kind), on a page that cannot go back to a
    // choice nobody has to make; the kind and the installments go back as they came.
    function test_credit_of_a_known_kind_asks_only_the_amount_data() {
        var byKind = [restriction("None", { minTransactionAmount: 500 }),
                      restriction("Merchant", { minTransactionAmount: 1200 })];
        return [
            { tag: "at sight", kind: InstallmentType.NONE, installments: 0, list: byKind, minimum: 500,
              current: "None" },
            { tag: "merchant's installments", kind: InstallmentType.MERCHANT, installments: 3, list: byKind,
              minimum: 1200, current: "Merchant" },
            { tag: "only a restriction for all kinds", kind: InstallmentType.MERCHANT, installments: 3,
              list: [restriction("None", { applyToAll: true, minTransactionAmount: 800 })], minimum: 800,
              current: "None" },
            { tag: "issuer's under the one for all kinds", kind: InstallmentType.ISSUER, installments: 4,
              list: [restriction("None", { minTransactionAmount: 500 }),
                     restriction("Merchant", { applyToAll: true, minTransactionAmount: 1500 })],
              minimum: 1500, current: "Merchant" }
        ];
    }

    function test_credit_of_a_known_kind_asks_only_the_amount(data) {
        openSale();
        ZevoroHost.payment.inProgress = true;
        provider().amount = 0;
        provider().paymentType = PaymentType.CREDIT;
        provider().installmentType = data.kind;
        provider().installmentNumber = data.installments;
        ZevoroHost.payment.askUpdateRequest({ amount: 0, paymentType: PaymentType.CREDIT, installmentType: data.kind,
                                              installmentNumber: data.installments,
                                              transactionRestrictionList: JSON.stringify(data.list) });
        settle();
        var page = currentPage();
        compare(page.objectName, "GetAmountPage");
        compare(page.popEnabled, false, "nothing to go back to");
        verify(PaymentRequest.currentTransactionRestriction !== undefined, "the amount page has no limits");
        compare(PaymentRequest.currentTransactionRestriction.installmentType, data.current);
        typeText(String(data.minimum - 100));
        compare(page.textField.errorMessage, "Mínimo: " + PaymentRequest.formatAmount(data.minimum));
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("updateRequestFinished"), 0, "a wrong amount never leaves the page");
        page.textField.text = "";
        typeText("3600");
        screenshot("known_credit_amount_" + data.tag.replace(/ /g, "_"));
        keyClick(Qt.Key_Return);
        settle();
        compare(ZevoroHost.payment.count("updateRequestFinished"), 1);
        var answer = ZevoroHost.payment.lastUpdate();
        compare(answer.amount, 3600);
        compare(answer.paymentType, PaymentType.CREDIT);
        compare(answer.installmentType, data.kind);
        compare(answer.installmentNumber, data.installments);
    }

    function test_pix_and_wallet_choices_set_the_qr_code_sale() {
        openSale();
        ZevoroHost.payment.askPreSelection();
        settle();
        var page = currentPage();
        compare(optionNames(page), ["Crédito", "Débito", "Pix", "Carteiras"]);
        screenshot("payment_types");
        keyClick(Qt.Key_4);
        settle();
        settle();
        page = currentPage();
        compare(page.objectName, "SelectionPaymentTypePage", "the single acquirer was taken at once");
        screenshot("wallet_options");
        keyClick(Qt.Key_1);
        settle();
        compare(provider().isQrCode, true);
        compare(provider().wallet, "Carteira X");
        compare(provider().scheme, "walletx");
        compare(provider().acquirer, 7);
        compare(provider().paymentType, PaymentType.PIX);
        compare(ZevoroHost.payment.count("preSelectPayRequestFinished"), 1);

        ZevoroHost.payment.qrCodeStarted();
        settle();
        page = currentPage();
        compare(page.objectName, "QRCodePage");
        ZevoroHost.payment.qrCodeGenerated("00020101021226");
        settle();
        compare(String(page.imageSource).toLowerCase(), "image://qrcode/00020101021226");
        page.abort();
        screenshot("qr_code");
    }

    function test_titles_follow_the_sale_data() {
        return [
            { tag: "sale", type: PaymentType.ASK_USER, op: PayOperationType.AUTHORIZATION, kind: -1, title: "Venda" },
            { tag: "voucher", type: PaymentType.VOUCHER, op: PayOperationType.AUTHORIZATION, kind: -1, title: "Voucher" },
            { tag: "debit", type: PaymentType.DEBIT, op: PayOperationType.AUTHORIZATION, kind: -1, title: "Débito" },
            { tag: "cash", type: PaymentType.CREDIT, op: PayOperationType.AUTHORIZATION, kind: InstallmentType.NONE, title: "Crédito à vista" },
            { tag: "merchant", type: PaymentType.CREDIT, op: PayOperationType.AUTHORIZATION, kind: InstallmentType.MERCHANT, title: "Parcelado s/ juros" },
            { tag: "issuer", type: PaymentType.CREDIT, op: PayOperationType.AUTHORIZATION, kind: InstallmentType.ISSUER, title: "Parcelado c/ juros" },
            { tag: "pre-authorisation", type: PaymentType.CREDIT, op: PayOperationType.INCREMENTAL_PRE_AUTHORIZATION, kind: -1, title: "Pré Autorização" },
            { tag: "capture", type: PaymentType.CREDIT, op: PayOperationType.PRE_AUTHORIZATION_CAPTURE, kind: -1, title: "Confirmação" }
        ];
    }

    function test_titles_follow_the_sale(data) {
        var p = provider();
        // The prompts compare the currency as a number.
        verify(p.currency === 986);
        p.paymentType = data.type;
        p.operationType = data.op;
        p.installmentType = data.kind;
        compare(PaymentRequest.paymentTypeLabel(), data.title);
    }

    function test_summary_shows_merchant_installments() {
        var p = provider();
        p.amount = 30000;
        p.paymentType = PaymentType.CREDIT;
        p.installmentType = InstallmentType.MERCHANT;
        p.installmentNumber = 3;
        compare(PaymentRequest.creditValueString(), "x3 de " + (100).toLocaleCurrencyString(Qt.locale("pt_BR")));
        p.installmentType = InstallmentType.ISSUER;
        compare(PaymentRequest.creditValueString(), "x3");
        pushPage(folder + "GetPinPage.qml", { pinLength: 4 });
        compare(currentPage().textField.text, "xxxx");
        screenshot("pin_with_summary");
    }

    function test_stand_alone_sale_from_amount_to_start() {
        TestHost.setPresent("$Zevoro", false);
        ZevoroHost.activation.initialized = true;
        openSale({ initialAmount: 0 });
        compare(ZevoroHost.payment.count("resetPayment"), 1);
        compare(root.content.objectName, "GetAmountPage");
        compare(root.title, "Venda");
        typeText("1990");
        screenshot("stand_alone_amount");
        keyClick(Qt.Key_Return);
        settle();
        compare(currentPage().objectName, "SelectPaymentTypePage");
        keyClick(Qt.Key_2);
        settle();
        compare(provider().paymentType, PaymentType.DEBIT);
        compare(provider().amount, 1990);
        compare(ZevoroHost.payment.count("pay"), 1);
    }
}
