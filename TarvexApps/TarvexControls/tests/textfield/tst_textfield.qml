import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "TextInput"

    Component {
        id: fieldPage
        Page {
            property alias field: input
            property alias inputType: input.inputType
            property alias minSize: input.minSize
            property alias maxSize: input.maxSize
            property alias decimal: input.decimal
            property alias echoMode: input.echoMode
            property alias defaultErrorMessage: input.defaultErrorMessage
            property alias checkInput: input.checkInput
            title: "Campo"

            TextField {
                id: input
                anchors.centerIn: parent
                width: parent.width * 0.8
            }
        }
    }

    SignalSpy { id: submitSpy; signalName: "submit" }

    function openField(properties) {
        var page = pushPage(fieldPage, properties);
        submitSpy.target = page.field;
        submitSpy.clear();
        tryVerify(function () { return page.field.activeFocus; }, 2000, "the field has the keyboard");
        return page.field;
    }

    function type(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i));
    }

    function test_typing_formats_and_validates_data() {
        return [
            { tag: "cpf incomplete", type: TextField.Cpf, keys: "1234567890", text: "123.456.789-0", valid: false },
            { tag: "cpf", type: TextField.Cpf, keys: "12345678901", text: "123.456.789-01", valid: true, value: "12345678901" },
            { tag: "cpf ignores a twelfth digit", type: TextField.Cpf, keys: "123456789012", text: "123.456.789-01", valid: true },
            { tag: "cnpj", type: TextField.Cnpj, keys: "12345678000195", text: "12.345.678/0001-95", valid: true, value: "12345678000195" },
            { tag: "cpf or cnpj as cpf", type: TextField.CpfOrCnpj, keys: "12345678901", text: "123.456.789-01", valid: true },
            { tag: "cpf or cnpj switches at twelve", type: TextField.CpfOrCnpj, keys: "123456789012", text: "12.345.678/9012", valid: false },
            { tag: "cpf or cnpj as cnpj", type: TextField.CpfOrCnpj, keys: "12345678000195", text: "12.345.678/0001-95", valid: true },
            { tag: "phone nine digits", type: TextField.Phone, keys: "119876543", text: "(11) 987-6543", valid: false },
            { tag: "phone ten digits", type: TextField.Phone, keys: "1198765432", text: "(11) 9876-5432", valid: true, value: "1198765432" },
            { tag: "phone eleven digits", type: TextField.Phone, keys: "11987654321", text: "(11) 98765-4321", valid: true },
            { tag: "numeric zero", type: TextField.Numeric, minSize: 1, keys: "0", text: "0", valid: false },
            { tag: "numeric zeros", type: TextField.Numeric, minSize: 1, keys: "000", text: "000", valid: false },
            { tag: "numeric one", type: TextField.Numeric, minSize: 1, keys: "1", text: "1", valid: true, value: "1" },
            { tag: "numeric drops letters", type: TextField.Numeric, keys: "a1b2", text: "12", valid: true, value: "12" },
            { tag: "numeric max size", type: TextField.Numeric, maxSize: 4, keys: "123456", text: "1234", valid: true },
            { tag: "numeric with decimals", type: TextField.Numeric, decimal: 2, keys: "5", text: "0,05", valid: true, value: "005" },
            { tag: "numeric with decimals grows", type: TextField.Numeric, decimal: 2, keys: "12345", text: "123,45", valid: true },
            { tag: "currency", type: TextField.Currency, minSize: 1, keys: "123", text: "1,23", valid: true, value: "123" },
            { tag: "currency zero", type: TextField.Currency, minSize: 1, keys: "0", text: "0,00", valid: false },
            { tag: "alphanumeric", type: TextField.AlphaNumeric, minSize: 2, zevoro: true, keys: "ab1", text: "ab1", valid: true, value: "ab1" },
            { tag: "alphanumeric short", type: TextField.AlphaNumeric, minSize: 4, zevoro: true, keys: "ab1", text: "ab1", valid: false },
        ];
    }

    function test_typing_formats_and_validates(data) {
        TestHost.setPresent("$Zevoro", data.zevoro === true);
        var properties = { inputType: data.type };
        if (data.minSize !== undefined) properties.minSize = data.minSize;
        if (data.maxSize !== undefined) properties.maxSize = data.maxSize;
        if (data.decimal !== undefined) properties.decimal = data.decimal;
        var field = openField(properties);
        type(data.keys);
        // Currency text carries the locale's blanks in place of the symbol.
        compare(data.type === TextField.Currency ? field.text.trim() : field.text, data.text);
        compare(field.isValid, data.valid);
        compare(field.cursorPosition, field.text.length, "the cursor stays at the end");
        if (data.value !== undefined)
            compare(field.value(), data.value);
    }

    function test_currency_shows_the_symbol_beside_the_field() {
        var field = openField({ inputType: TextField.Currency, minSize: 1 });
        type("123");
        var prefix = findChild(field, "currencyPrefix");
        verify(prefix.visible);
        compare(prefix.text, "R$");
        screenshot("textfield_currency_1_23");
    }

    function test_cpf_screen() {
        var field = openField({ inputType: TextField.Cpf });
        type("12345678901");
        screenshot("textfield_cpf_complete");
    }

    function test_submit_or_say_why_not_data() {
        return [
            { tag: "too short", minSize: 6, keys: "123", error: "Tamanho mínimo: 6", submitted: 0 },
            { tag: "default message wins", minSize: 6, keys: "123", defaultError: "Senha inválida", error: "Senha inválida", submitted: 0 },
            { tag: "refused by the check", keys: "42", check: false, error: "Valor inválido", submitted: 0 },
            { tag: "check gives its reason", keys: "42", check: "Número errado", error: "Número errado", submitted: 0 },
            { tag: "valid", minSize: 2, keys: "4242", error: "", submitted: 1, value: "4242" },
        ];
    }

    function test_submit_or_say_why_not(data) {
        var properties = { inputType: TextField.Numeric };
        if (data.minSize !== undefined) properties.minSize = data.minSize;
        if (data.defaultError !== undefined) properties.defaultErrorMessage = data.defaultError;
        var field = openField(properties);
        if (data.check === false)
            field.checkInput = function (value) { return false; };
        else if (typeof data.check === "string")
            field.checkInput = function (value) { field.errorMessage = data.check; return false; };
        type(data.keys);
        keyClick(Qt.Key_Return);
        compare(field.errorMessage, data.error);
        compare(submitSpy.count, data.submitted);
        if (data.submitted)
            compare(submitSpy.signalArguments[0][0], data.value);
        if (data.tag === "too short")
            screenshot("textfield_error_minimum_size");
        if (data.error !== "") {
            verify(findChild(field, "errorLine").visible);
            keyClick("9");
            compare(field.errorMessage, "", "any edit clears the error");
        }
    }

    function test_multitap_cycles_within_the_window() {
        var field = openField({ inputType: TextField.AlphaNumeric });
        verify(field.virtualKeyboard !== null, "a terminal without keyboard types by multi-tap");
        type("222");
        compare(field.text, "b");
        verify(field.virtualKeyboard.visible, "the key's characters are shown");
        screenshot("textfield_multitap_grid");
        field.virtualKeyboard.timer.stop(); // the window of 1500 ms has passed
        verify(!field.virtualKeyboard.visible);
        type("2");
        compare(field.text, "b2");
        type("2");
        compare(field.text, "ba");
        field.virtualKeyboard.timer.stop();
        type("22");
        compare(field.text, "baa");
    }

    function test_multitap_wraps_and_waiting_gives_repeats() {
        var field = openField({ inputType: TextField.AlphaNumeric });
        type("2");
        field.virtualKeyboard.timer.stop();
        type("2");
        compare(field.text, "22", "a press after the window is a new character");
        field.virtualKeyboard.timer.stop();
        type("000000000000");
        compare(field.text, "22!", "twelve presses of 0 wrap round its ten characters");
        keyClick(Qt.Key_Backspace);
        verify(!field.virtualKeyboard.timer.running, "a deletion ends the cycle");
    }

    function test_multitap_cell_and_full_field() {
        var field = openField({ inputType: TextField.AlphaNumeric, maxSize: 2 });
        type("7");
        var keypad = field.virtualKeyboard;
        compare(keypad.sequence, "7prs7PRS");
        // Tapping the cell of "R" takes it.
        var grid = findChild(keypad, "multiTapKeys");
        var cell = null;
        for (var i = 0; i < grid.children.length; ++i) {
            if (grid.children[i].index === 6)
                cell = grid.children[i];
        }
        settle();
        mouseClick(cell);
        compare(field.text, "R");
        verify(!keypad.timer.running);
        keypad.timer.stop();
        type("4");
        type("4");
        compare(field.text, "Rg");
        type("4");
        compare(field.text, "Rh", "a full field still cycles its last character");
    }

    function test_no_multitap_in_zevoro_mode() {
        TestHost.setPresent("$Zevoro", true);
        var field = openField({ inputType: TextField.AlphaNumeric });
        compare(field.virtualKeyboard, null);
        type("222");
        compare(field.text, "222");
    }

    function test_password_reveal() {
        var field = openField({ inputType: TextField.Numeric, echoMode: TextInput.Password });
        type("1234");
        var eye = findChild(field, "revealButton");
        verify(eye.visible);
        compare(eye.name, "visibility");
        screenshot("textfield_password_hidden");
        mouseClick(eye);
        compare(field.echoMode, TextInput.Normal);
        compare(eye.name, "visibility-off");
        screenshot("textfield_password_shown");
        mouseClick(eye);
        compare(field.echoMode, TextInput.Password);
    }

    function test_hints_follow_the_type() {
        var field = openField({ inputType: TextField.Numeric });
        compare(field.inputMethodHints, Qt.ImhDigitsOnly);
        field.inputType = TextField.AlphaNumeric;
        compare(field.inputMethodHints, Qt.ImhNoPredictiveText);
        field.inputType = TextField.Phone;
        compare(field.inputMethodHints, Qt.ImhExclusiveInputMask);
        compare(field.maximumLength, 15);
    }

    Component {
        id: textPage
        TextFieldPage {
            title: "Dados"
            label: "Código de ativação"
            description: "Digite o código recebido por SMS"
            toolTip: Text { text: "O código tem 6 dígitos."; wrapMode: Text.WordWrap }
        }
    }

    function test_text_field_page_skip_confirm_and_submit() {
        var page = pushPage(textPage, { minSize: 0 });
        var spy = createTemporaryObject(spyComponent, testCase, { target: page, signalName: "submit" });
        compare(page.confirmButtonText, "Pular");
        verify(page.footer.enabled, "an empty field with no minimum may be skipped");
        screenshot("textfieldpage_skip");
        page.minSize = 6;
        verify(!page.footer.enabled);
        type("123");
        compare(page.confirmButtonText, "Confirmar");
        verify(!page.footer.enabled, "three of six digits");
        type("456");
        verify(page.footer.enabled);
        screenshot("textfieldpage_confirm");
        keyClick(Qt.Key_Return);
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], "123456");
        page.reset();
        compare(page.textField.text, "");
    }

    function test_text_field_page_field_keeps_the_keys() {
        var page = pushPage(textPage, { minSize: 1 });
        page.footer.reset(); // the footer takes the focus ...
        verify(page.textField.activeFocus, "... and the field takes it back");
        type("7");
        compare(page.textField.text, "7");
    }

    // A value the page's own check refuses stays to be corrected, and on a touch screen the
    // footer's button is the only way on: it takes clicks again once the check has refused.
    function test_text_field_page_footer_takes_a_click_after_a_refusal_data() {
        return [
            { tag: "skip refused", first: "", firstButton: "Pular" },
            { tag: "value refused", first: "1", firstButton: "Confirmar" },
        ];
    }

    function test_text_field_page_footer_takes_a_click_after_a_refusal(data) {
        var page = pushPage(textPage, { minSize: 0 });
        var spy = createTemporaryObject(spyComponent, testCase, { target: page, signalName: "submit" });
        page.textField.checkInput = function (value) {
            if (value === "" || Number(value) < 2) {
                page.textField.errorMessage = "Número mínimo: 2";
                return false;
            }
            return true;
        };
        type(data.first);
        var button = findButton(page.footer, data.firstButton);
        verify(button !== null && button.enabled);
        mouseClick(button);
        compare(page.errorMessage, "Número mínimo: 2");
        compare(spy.count, 0);
        verify(button.enabled, "the refused click leaves the button armed");
        keyClick(Qt.Key_Backspace);
        type("3");
        var confirm = findButton(page.footer, "Confirmar");
        verify(confirm.enabled);
        screenshot("textfieldpage_after_refusal_" + data.tag.replace(/ /g, "_"));
        mouseClick(confirm);
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], "3");
        compare(page.errorMessage, "");
    }

    // A page answers once: after a taken value neither a second click nor a key typed before it
    // (nor the field's own Enter) gives another answer, which the page's user would take as a new
    // request. The page answers again once it is reset or shown again.
    function test_text_field_page_answers_once_until_reset_or_shown_again() {
        var page = pushPage(textPage, { minSize: 1 });
        var spy = createTemporaryObject(spyComponent, testCase, { target: page, signalName: "submit" });
        type("5");
        var confirm = findButton(page.footer, "Confirmar");
        mouseClick(confirm);
        mouseClick(confirm);
        compare(spy.count, 1, "one value, one click taken");
        verify(!confirm.enabled);
        type("6");
        verify(!confirm.enabled, "a key typed after the answer does not arm the footer");
        mouseClick(confirm);
        keyClick(Qt.Key_Return);
        compare(spy.count, 1, "the page has answered");

        page.reset();
        type("7");
        verify(confirm.enabled);
        mouseClick(confirm);
        compare(spy.count, 2);
        compare(spy.signalArguments[1][0], "7");

        // Left for another page and shown again (the operator came back to it): it answers again.
        pushPage(fieldPage, {});
        Launcher.pop();
        tryVerify(function () { return page.textField.activeFocus; }, 2000, "the field has the keyboard again");
        keyClick(Qt.Key_Backspace);
        type("8");
        verify(confirm.enabled);
        mouseClick(confirm);
        compare(spy.count, 3);
        compare(spy.signalArguments[2][0], "8");
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
