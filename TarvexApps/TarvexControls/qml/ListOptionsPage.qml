import QtQuick 2.15

// A page holding one option list.
Page {
    id: page

    property alias model: list.model

    signal optionSelected(int index, var item)

    function submitOption(index) {
        list.submitOption(index);
    }

    ListOptionsView {
        id: list
        anchors.fill: parent
        onOptionSelected: function (index, item) { page.optionSelected(index, item); }
        onOperationAborted: page.abort()
    }
}
