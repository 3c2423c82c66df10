import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// Hands the last transaction's receipt back to the point-of-sale program. The answer's field
// 009 tells: "0" a receipt was found, anything else none was.
Tarvex.Page {
    id: page

    title: qsTr("Reimpressão")

    function found(fields) {
        var code = fields ? fields["009"] : undefined;
        if (Array.isArray(code))
            code = code.length > 0 ? code[0] : undefined;
        return code === "0";
    }

    Tarvex.Loading {
        id: loading
        objectName: "loading"
        inProgressMessage: qsTr("Retornando Recibo")
        successMessage: qsTr("Retornando Recibo")
        errorMessage: qsTr("Recibo não encontrado")
    }

    Component.onCompleted: DelayedCallback.setTimeout(page, function () {
        loading.start();
        var fields = $Zevoro.handleAdminReprintRequest();
        loading.stop(page.found(fields) ? "" : qsTr("Recibo não encontrado"));
        $Zevoro.finalizeAdminMenu();
    }, 0)
}
