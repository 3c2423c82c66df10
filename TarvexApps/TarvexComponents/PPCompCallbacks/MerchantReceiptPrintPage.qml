import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// Prints the merchant's receipt without showing itself, then reports and goes away. An empty
// receipt has nothing to print and reports at once.
Tarvex.Page {
    id: page

    property var receipt: []

    signal printFinished()

    toolbarVisible: !printable.visible

    function finish() {
        page.printFinished();
        page.destroy();
    }

    Tarvex.Printable {
        id: printable
        visible: false
        loadingVisible: false
        logo: typeof $MerchantSettings !== "undefined" ? $MerchantSettings.getCustomLogoPath() : ""
        onPrintFinished: page.finish()
    }

    Component.onCompleted: {
        var text = "";
        for (var i = 0; i < receipt.length; ++i)
            text += receipt[i] + "\n";
        printable.text = text;
        if (text !== "")
            printable.printReceipt();
        else
            DelayedCallback.setTimeout(page, function () { page.finish(); }, 0);
    }
}
