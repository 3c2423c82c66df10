import QtQuick 2.15
import QtTest 1.2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "PagesAndBasicControls"

    Component {
        id: plainPage
        Page {}
    }

    Component {
        id: footerPage
        Page {
            property alias bar: confirmBar
            title: "Confirmação"
            footer: ConfirmFooter {
                id: confirmBar
            }
        }
    }

    Component {
        id: threeButtonsPage
        Page {
            property alias bar: threeBar
            property alias first: a
            property alias second: b
            property alias third: c
            title: "Três botões"
            footer: Footer {
                id: threeBar
                ButtonConfirm { id: a; text: "Confirmar a venda" }
                ButtonCancel { id: b; text: "Cancelar tudo agora" }
                Button { id: c; text: "Outra opção longa" }
            }
        }
    }

    Component {
        id: twoButtonsPage
        Page {
            property alias first: a
            property alias second: b
            title: "Dois botões"
            footer: Footer {
                ButtonConfirm { id: a; text: "Sim" }
                ButtonCancel { id: b; text: "Não" }
            }
        }
    }

    Component {
        id: galleryPage
        Page {
            property alias tabs: tabRow
            property alias outlined: outlinedButton
            property alias disabledOutlined: disabledButton
            property alias fixedRow: fixedRow
            property alias summary: summary
            title: "Controles"

            Column {
                anchors.fill: parent
                anchors.margins: 6
                spacing: 6

                Row {
                    id: tabRow
                    width: parent.width
                    property alias first: tabA
                    property alias second: tabB
                    TabButton { id: tabA; width: parent.width / 2; text: "Crédito"; checkable: true; checked: true }
                    TabButton { id: tabB; width: parent.width / 2; text: "Débito"; checkable: true }
                }
                Resume {
                    id: summary
                    resumeModel: [{ label: "Valor", value: "<b>R$ 12,34</b>" }, { label: "Parcelas", value: "3x" }]
                }
                ItemDelegate { text: "Reimpressão"; subText: "Último comprovante" }
                ItemDelegate { id: fixedRow; text: "Versão"; subText: "1.5.10"; clickable: false }
                Row {
                    spacing: 6
                    Button { id: outlinedButton; text: "Contorno"; outlined: true; palette.button: "#1565c0" }
                    Button { id: disabledButton; text: "Inativo"; outlined: true; enabled: false }
                    ButtonConfirm { text: "OK"; iconRight: true }
                }
            }
        }
    }

    Component {
        id: scrollPage
        ScrollablePage {
            title: "Rolagem"
            Column {
                Repeater {
                    model: 20
                    Text { text: "Linha " + (index + 1); font.pixelSize: 18 }
                }
            }
        }
    }

    Component {
        id: watermarkPage
        Page {
            title: "Marca d'água"
            property alias disclaimer: mark
            Disclaimer { id: mark }
        }
    }

    SignalSpy { id: cancelSpy; signalName: "cancelClicked" }
    SignalSpy { id: confirmSpy; signalName: "confirmClicked" }

    function test_pop_and_abort_follow_the_page_flags_data() {
        return [
            { tag: "pop disabled with a handler", action: "pop", enabled: false, handler: true, calls: 0, depth: 2 },
            { tag: "pop enabled with a handler", action: "pop", enabled: true, handler: true, calls: 1, depth: 2 },
            { tag: "pop enabled without a handler", action: "pop", enabled: true, handler: false, calls: 0, depth: 1 },
            { tag: "abort disabled with a handler", action: "abort", enabled: false, handler: true, calls: 0, depth: 2 },
            { tag: "abort enabled with a handler", action: "abort", enabled: true, handler: true, calls: 1, depth: 2 },
        ];
    }

    function test_pop_and_abort_follow_the_page_flags(data) {
        pushPage(plainPage, { title: "Início" });
        var calls = 0;
        var properties = { title: "Página" };
        properties[data.action === "pop" ? "popEnabled" : "abortEnabled"] = data.enabled;
        if (data.handler)
            properties[data.action === "pop" ? "onPop" : "onAbort"] = function () { ++calls; };
        var page = pushPage(plainPage, properties);
        page[data.action]();
        settle();
        compare(calls, data.calls);
        compare(shell.stackView.depth, data.depth);
    }

    function test_title_bar_follows_the_page_on_top() {
        pushPage(plainPage, { title: "Primeira" });
        compare(shell.toolBar.title, "Primeira");
        compare(shell.toolBar.leftIcon, "", "no back arrow on the first page");
        var second = pushPage(plainPage, { title: "Segunda", abortEnabled: true });
        compare(shell.toolBar.leftIcon, "chevron-left");
        compare(shell.toolBar.rightIcon, "cancel");
        screenshot("page_title_bar_back_and_abort");
        second.popEnabled = false;
        compare(shell.toolBar.leftIcon, "");
        second.toolbarVisible = false;
        verify(!shell.toolBar.visible);
    }

    function test_tool_bar_clicks_only_shown_buttons() {
        var leftSpy = createTemporaryObject(spyComponent, testCase, { target: shell.toolBar, signalName: "leftClicked" });
        var rightSpy = createTemporaryObject(spyComponent, testCase, { target: shell.toolBar, signalName: "rightClicked" });
        pushPage(plainPage, { title: "Só" });
        shell.toolBar.clickLeft();
        shell.toolBar.clickRight();
        compare(leftSpy.count, 0);
        compare(rightSpy.count, 0);
        pushPage(plainPage, { title: "Com botões", abortEnabled: true, onAbort: function () {} });
        shell.toolBar.clickRight();
        compare(rightSpy.count, 1);
        shell.toolBar.clickLeft();
        compare(leftSpy.count, 1);
        compare(shell.stackView.depth, 1, "the window's left button goes back");
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_stack_gives_the_top_page_the_focus() {
        var first = pushPage(plainPage, { title: "A" });
        verify(first.activeFocus);
        var second = pushPage(plainPage, { title: "B" });
        verify(second.activeFocus);
        verify(!first.activeFocus);
    }

    function test_confirm_footer_takes_one_click_until_reset() {
        var page = pushPage(footerPage);
        confirmSpy.target = page.bar;
        cancelSpy.target = page.bar;
        confirmSpy.clear();
        cancelSpy.clear();
        screenshot("confirm_footer_armed");
        var buttons = findButtons(page.bar);
        mouseClick(buttons.confirm);
        mouseClick(buttons.confirm);
        mouseClick(buttons.cancel);
        compare(confirmSpy.count, 1);
        compare(cancelSpy.count, 0);
        verify(!buttons.confirm.enabled && !buttons.cancel.enabled);
        screenshot("confirm_footer_after_click");
        page.bar.reset();
        verify(buttons.confirm.enabled);
        mouseClick(buttons.cancel);
        compare(cancelSpy.count, 1);
    }

    function test_confirm_footer_keys() {
        var page = pushPage(footerPage);
        confirmSpy.target = page.bar;
        cancelSpy.target = page.bar;
        confirmSpy.clear();
        cancelSpy.clear();
        page.bar.reset();
        keyClick(Qt.Key_Escape);
        compare(cancelSpy.count, 1);
        keyClick(Qt.Key_Return);
        compare(confirmSpy.count, 0, "keys wait for the footer to be armed again");
        page.bar.reset();
        page.bar.cancelEnabled = false;
        keyClick(Qt.Key_Escape);
        compare(cancelSpy.count, 1, "no cancel button, no reaction to Escape");
        keyClick(Qt.Key_Enter);
        compare(confirmSpy.count, 1);
    }

    function test_confirm_footer_rearms_when_shown_again() {
        var page = pushPage(footerPage);
        var buttons = findButtons(page.bar);
        mouseClick(buttons.confirm);
        verify(!buttons.confirm.enabled);
        pushPage(plainPage, { title: "Por cima" });
        Launcher.pop();
        verify(buttons.confirm.enabled);
    }

    function test_confirm_footer_keeps_its_users_enabled_binding() {
        var page = pushPage(footerPage);
        var gate = { open: false };
        page.bar.enabled = false;
        var buttons = findButtons(page.bar);
        verify(!buttons.confirm.enabled);
        page.bar.enabled = true;
        verify(buttons.confirm.enabled);
    }

    function findButtons(bar) {
        var found = { confirm: null, cancel: null };
        var stack = [bar.contentItem];
        while (stack.length > 0) {
            var item = stack.pop();
            if (item.text === bar.confirmButtonText && item.hasOwnProperty("outlined"))
                found.confirm = item;
            else if (item.text === bar.cancelButtonText && item.hasOwnProperty("outlined"))
                found.cancel = item;
            for (var i = 0; i < item.children.length; ++i)
                stack.push(item.children[i]);
        }
        verify(found.confirm !== null && found.cancel !== null, "both buttons found");
        return found;
    }

    function test_footer_stacks_buttons_that_do_not_fit() {
        var page = pushPage(threeButtonsPage);
        verify(page.first.x === page.second.x && page.second.x === page.third.x, "one column");
        verify(page.first.y < page.second.y && page.second.y < page.third.y, "top to bottom");
        compare(page.first.width, page.second.width);
        screenshot("footer_three_buttons_stacked");

        var pair = pushPage(twoButtonsPage);
        compare(pair.first.y, pair.second.y, "two short buttons side by side");
        verify(pair.first.x < pair.second.x);
        fuzzyCompare(pair.first.width, pair.second.width, 1);
        screenshot("footer_two_buttons_side_by_side");
    }

    function test_dialog_calls_back_on_ok() {
        var calls = 0;
        var dialog = pushPage("qrc:/Tarvex/Controls/Dialog.qml",
                              { text: "Operação concluída com sucesso.", okayPressedCallback: function () { ++calls; } });
        compare(dialog.title, "Aviso");
        screenshot("dialog");
        keyClick(Qt.Key_Return);
        compare(calls, 1, "the OK button has the focus");
        keyClick(Qt.Key_Enter);
        compare(calls, 2);
    }

    function test_confirmation_dialog_calls_back_each_choice() {
        var answers = [];
        var dialog = pushPage("qrc:/Tarvex/Controls/ConfirmationDialog.qml", {
            title: "Confirmar",
            text: "Deseja cancelar a transação?",
            cancelCallback: function () { answers.push("cancel"); },
            confirmCallback: function () { answers.push("confirm"); }
        });
        screenshot("confirmation_dialog");
        keyClick(Qt.Key_Escape);
        compare(answers, ["cancel"]);
        dialog.footer.reset();
        keyClick(Qt.Key_Return);
        compare(answers, ["cancel", "confirm"]);
    }

    function test_disclaimer_shows_outside_production_data() {
        return [
            { tag: "production", environment: "production", visible: false },
            { tag: "development", environment: "development", visible: true },
            { tag: "absent", environment: undefined, visible: true },
        ];
    }

    function test_disclaimer_shows_outside_production(data) {
        TestHost.setEnvironment(data.environment);
        var page = pushPage(watermarkPage);
        compare(page.disclaimer.visible, data.visible);
        compare(page.disclaimer.z, 9999);
        compare(page.disclaimer.rotation, -45);
        if (data.visible)
            screenshot("disclaimer_" + data.tag);
    }

    function test_tab_button_marks_the_checked_tab_in_the_secondary_colour() {
        var page = pushPage(galleryPage);
        screenshot("gallery_tabs_resume_rows_buttons");
        var checkedLine = page.tabs.first.background.children[0];
        var uncheckedLine = page.tabs.second.background.children[0];
        compare(checkedLine.height, 2);
        verify(Qt.colorEqual(checkedLine.color, page.V.Velmora.secondaryColor));
        verify(Qt.colorEqual(uncheckedLine.color, "transparent"));
        page.V.Velmora.secondaryColor = "#00897b";
        verify(Qt.colorEqual(checkedLine.color, "#00897b"), "follows the theme");
    }

    function test_outlined_button_draws_a_border_in_its_colour() {
        var page = pushPage(galleryPage);
        var outline = page.outlined.background;
        verify(Qt.colorEqual(outline.color, "transparent"));
        compare(outline.border.width, 2);
        verify(Qt.colorEqual(outline.border.color, "#1565c0"));
        verify(page.outlined.flat && page.outlined.highlighted);
        verify(Qt.colorEqual(page.disabledOutlined.background.border.color, page.V.Velmora.buttonDisabledColor));
        page.outlined.outlined = false;
        verify(Qt.colorEqual(outline.color, "#1565c0"));
        compare(outline.border.width, 0);
        page.outlined.outlined = true;
        page.outlined.setSecondaryColorInOutlined();
        verify(Qt.colorEqual(outline.border.color, page.V.Velmora.secondaryColor));
    }

    function test_item_delegate_and_resume() {
        var page = pushPage(galleryPage);
        verify(!page.fixedRow.enabled, "a row that cannot be clicked is disabled");
        compare(page.fixedRow.height, 41);
        compare(page.summary.resumeModel.length, 2);
        verify(page.summary.height > 0);
        page.summary.visible = false;
        compare(page.summary.height, 0);
    }

    function test_scrollable_page_scrolls_only_when_needed() {
        var page = pushPage(scrollPage);
        verify(page.contentItem.interactive, "twenty lines do not fit");
        screenshot("scrollable_page");
    }
}
