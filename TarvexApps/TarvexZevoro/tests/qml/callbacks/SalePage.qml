import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import TarvexComponents 1.0

// An app's first page holding the payment prompts, as the sale app has it.
Tarvex.Page {
    property alias callbacks: prompts
    title: "Venda"

    PPCompCallbacks {
        id: prompts
        title: "Venda"
        approvedMessage: "PAGAMENTO\nAPROVADO"
    }
}
