import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The sale's options: for now the short receipt.
Tarvex.ListOptionsPage {
    id: page

    property string name
    property string page: ""
    property bool needAuthentication: false
    property bool needNetwork: false

    title: qsTr("Venda")
    model: [{
        name: qsTr("Comprovante\nreduzido"),
        type: Tarvex.ListOptionsView.Switch,
        checked: $TransactionalSettingsProvider.shortReceipt,
        action: "switchShortReceipt"
    }]

    function switchShortReceipt(entry) {
        $TransactionalSettingsProvider.shortReceipt = !$TransactionalSettingsProvider.shortReceipt;
    }

    onOptionSelected: function (index, item) {
        var entry = model[index];
        if (entry.action && typeof page[entry.action] === "function")
            page[entry.action](entry);
    }
}
