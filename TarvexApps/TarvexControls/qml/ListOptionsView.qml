import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// A numbered option list for touch and for the numeric keypad: a digit chooses its option,
// Enter confirms the current one, Escape, Cancel or Backspace abort.
//
// Entries are texts or objects {name, subText, enabled, type, checked}; `type` Switch makes a
// switch row.
ListView {
    id: list

    enum DelegateType {
        Item,
        Switch
    }

    property real radius: 0.15

    signal optionSelected(int index, var item)
    signal operationAborted()

    // Submits the current row. The list is disabled meanwhile, so that a handler that runs
    // synchronously cannot cause a second submission; and the second click of a double-click
    // that made the choice is not taken as a choice again.
    function submitOption(index) {
        stalePresses.restart();
        enabled = false;
        optionSelected(index, currentItem ? currentItem.item : null);
        enabled = true;
    }

    leftMargin: V.Velmora.defaultMargin
    rightMargin: V.Velmora.defaultMargin
    topMargin: V.Velmora.defaultMargin
    bottomMargin: V.Velmora.defaultMargin
    spacing: 4
    clip: true
    focus: true
    implicitHeight: Math.min(contentHeight + topMargin + bottomMargin, parent ? parent.height : Infinity)
    highlightMoveDuration: 0
    highlightResizeDuration: 0
    keyNavigationEnabled: true

    QQC2.ScrollBar.vertical: QQC2.ScrollBar {
        policy: QQC2.ScrollBar.AlwaysOn
    }

    highlight: Rectangle {
        color: V.Velmora.listHighlightColor
        radius: height * list.radius
    }

    delegate: Loader {
        id: row

        required property var modelData
        required property int index

        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        Component.onCompleted: {
            var isSwitch = modelData !== null && typeof modelData === "object"
                && modelData.type === ListOptionsView.Switch;
            setSource(isSwitch ? "OptionSwitchDelegate.qml" : "OptionItemDelegate.qml",
                      { menu: list, modelData: modelData, index: index });
        }
    }

    // A double-click whose first click showed this list (or chose on it) chooses nothing with
    // its second: that press was aimed at the page before.
    Tarvex.StalePressFilter {
        id: stalePresses
        target: list
    }

    QtObject {
        id: d

        function rowAt(index) {
            var holder = list.itemAtIndex(index);
            return holder ? holder.item : null;
        }

        function entryEnabled(index) {
            var entry = list.model ? list.model[index] : undefined;
            return !(entry !== null && typeof entry === "object" && entry.enabled === false);
        }
    }

    Keys.onPressed: function (event) {
        if (!enabled || !visible || count === 0)
            return;
        var key = event.key;
        if (key === Qt.Key_Escape || key === Qt.Key_Cancel || key === Qt.Key_Backspace) {
            event.accepted = true;
            operationAborted();
            return;
        }
        var isEnter = key === Qt.Key_Return || key === Qt.Key_Enter;
        var digit = key >= Qt.Key_1 && key <= Qt.Key_9 ? key - Qt.Key_0 : 0;
        if (!isEnter && digit === 0)
            return;
        event.accepted = true;
        if (digit > count)
            return;
        if (digit > 0) {
            // A disabled option is never chosen, not even by its number.
            if (!d.entryEnabled(digit - 1))
                return;
            currentIndex = digit - 1;
            submitOption(digit - 1);
        }
        var row = d.rowAt(currentIndex);
        if (!row || !row.enabled)
            return;
        if (row.isSwitch)
            row.toggle();
        if (isEnter)
            submitOption(currentIndex);
    }

    onVisibleChanged: {
        if (visible) {
            enabled = true;
            currentIndex = 0;
            forceActiveFocus();
        }
    }
    Component.onCompleted: forceActiveFocus()
}
