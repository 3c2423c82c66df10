import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "OptionLists"

    readonly property var menu: [
        "Crédito",
        { name: "Débito", subText: "À vista" },
        { name: "Voucher", subText: "Indisponível", enabled: false },
        { name: "Recibo curto", type: ListOptionsView.Switch, checked: false },
        "Pix"
    ]

    Component {
        id: listPage
        Page {
            property alias list: options
            title: "Forma de pagamento"

            ListOptionsView {
                id: options
                anchors.fill: parent
            }
        }
    }

    SignalSpy { id: selectedSpy; signalName: "optionSelected" }
    SignalSpy { id: abortedSpy; signalName: "operationAborted" }

    function openList() {
        var page = pushPage(listPage);
        page.list.model = menu;
        selectedSpy.target = page.list;
        abortedSpy.target = page.list;
        selectedSpy.clear();
        abortedSpy.clear();
        settle();
        tryVerify(function () { return page.list.activeFocus; }, 2000, "the list has the keyboard");
        return page.list;
    }

    function switchRow(list) {
        return list.itemAtIndex(3).item;
    }

    function test_keys_data() {
        return [
            { tag: "1 chooses the first", key: Qt.Key_1, selected: [0] },
            { tag: "2 chooses the second", key: Qt.Key_2, selected: [1] },
            { tag: "3 never chooses a disabled option", key: Qt.Key_3, selected: [] },
            { tag: "5 chooses the last", key: Qt.Key_5, selected: [4] },
            { tag: "7 is beyond the list", key: Qt.Key_7, selected: [] },
            { tag: "0 is no option", key: Qt.Key_0, selected: [] },
            { tag: "enter submits the current", key: Qt.Key_Return, selected: [0] },
            { tag: "enter on a disabled current", current: 2, key: Qt.Key_Enter, selected: [] },
            { tag: "escape aborts", key: Qt.Key_Escape, selected: [], aborted: 1 },
            { tag: "backspace aborts", key: Qt.Key_Backspace, selected: [], aborted: 1 },
            { tag: "4 submits the switch, then toggles it", key: Qt.Key_4, selected: [3], checkedWhenSubmitted: false, checkedAfter: true },
            { tag: "enter toggles the switch, then submits", current: 3, key: Qt.Key_Return, selected: [3], checkedWhenSubmitted: true, checkedAfter: true },
        ];
    }

    function test_keys(data) {
        var list = openList();
        if (data.current !== undefined)
            list.currentIndex = data.current;
        var checkedWhenSubmitted = [];
        var watch = function (index, item) { checkedWhenSubmitted.push(item.checked); };
        list.optionSelected.connect(watch);
        keyClick(data.key);
        list.optionSelected.disconnect(watch);
        compare(selectedSpy.count, data.selected.length);
        for (var i = 0; i < data.selected.length; ++i)
            compare(selectedSpy.signalArguments[i][0], data.selected[i]);
        compare(abortedSpy.count, data.aborted === undefined ? 0 : data.aborted);
        if (data.checkedWhenSubmitted !== undefined) {
            compare(checkedWhenSubmitted[0], data.checkedWhenSubmitted);
            compare(switchRow(list).checked, data.checkedAfter);
        }
    }

    function test_rows_show_their_entries() {
        var list = openList();
        compare(list.itemAtIndex(0).item.text, "Crédito");
        verify(list.itemAtIndex(0).item.enabled, "a text entry is an enabled row");
        compare(list.itemAtIndex(1).item.subText, "À vista");
        verify(!list.itemAtIndex(2).item.enabled);
        verify(switchRow(list).isSwitch);
        compare(list.currentIndex, 0);
        screenshot("options_list");
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, 1);
        keyClick(Qt.Key_4);
        compare(list.currentIndex, 3);
        verify(switchRow(list).checked);
        screenshot("options_list_switch_on", 250);
    }

    function test_clicks_choose_enabled_rows_only() {
        var list = openList();
        mouseClick(list.itemAtIndex(2).item);
        compare(selectedSpy.count, 0, "a disabled row cannot be clicked");
        mouseClick(list.itemAtIndex(4).item);
        compare(selectedSpy.count, 1);
        compare(selectedSpy.signalArguments[0][0], 4);
        compare(list.currentIndex, 4);
    }

    // A choice that leaves the list shown is made once by a double-click, or a double tap on a
    // touch screen: its second click, up to half a second after the first, chooses nothing; a
    // second click of its own does.
    function test_second_click_data() {
        return [
            { tag: "60 ms later, a double-click", afterMs: 60, selected: [0] },
            { tag: "450 ms later, a slow double-click", afterMs: 450, selected: [0] },
            { tag: "700 ms later, a click of its own", afterMs: 700, selected: [0, 0] },
            { tag: "a tap 60 ms later, a double tap", touch: true, afterMs: 60, selected: [0] },
            { tag: "a tap 450 ms later, a slow double tap", touch: true, afterMs: 450, selected: [0] },
            { tag: "a tap 700 ms later, a tap of its own", touch: true, afterMs: 700, selected: [0, 0] },
        ];
    }

    function test_second_click(data) {
        var list = openList();
        var row = list.itemAtIndex(0).item;
        var click = function (item, afterMs) {
            return data.touch ? TestHost.tapAfter(item, afterMs) : TestHost.clickAfter(item, afterMs);
        };
        verify(click(row, 1000));
        verify(click(row, data.afterMs));
        compare(selectedSpy.count, data.selected.length);
        verify(click(list.itemAtIndex(1).item, 1000));
        compare(selectedSpy.count, data.selected.length + 1, "the next click, a second later, chooses");
        for (var i = 0; i < data.selected.length; ++i)
            compare(selectedSpy.signalArguments[i][0], data.selected[i]);
        compare(selectedSpy.signalArguments[data.selected.length][0], 1);
    }

    function test_submission_disables_the_list_meanwhile() {
        var list = openList();
        var enabledInHandler = [];
        var watch = function () { enabledInHandler.push(list.enabled); keyClick(Qt.Key_2); };
        list.optionSelected.connect(watch);
        keyClick(Qt.Key_1);
        list.optionSelected.disconnect(watch);
        compare(enabledInHandler, [false], "a key pressed by a handler does not submit again");
        compare(selectedSpy.count, 1);
        verify(list.enabled);
    }

    function test_shown_again_starts_from_the_first_option() {
        var list = openList();
        list.currentIndex = 4;
        pushPage(listPage);
        Launcher.pop();
        settle();
        compare(list.currentIndex, 0);
        verify(list.activeFocus);
        verify(list.enabled);
    }

    Component {
        id: optionsPage
        ListOptionsPage {
            title: "Menu"
            model: ["Venda", "Cancelamento"]
        }
    }

    function test_page_aborts_only_when_allowed() {
        var aborts = 0;
        var page = pushPage(optionsPage, { onAbort: function () { ++aborts; } });
        var spy = createTemporaryObject(spyComponent, testCase, { target: page, signalName: "optionSelected" });
        settle();
        keyClick(Qt.Key_Escape);
        compare(aborts, 0, "abort is not enabled on this page");
        compare(shell.stackView.depth, 1, "and the page stays");
        page.abortEnabled = true;
        keyClick(Qt.Key_Escape);
        compare(aborts, 1);
        keyClick(Qt.Key_2);
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], 1);
        page.submitOption(0);
        compare(spy.count, 2);
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
