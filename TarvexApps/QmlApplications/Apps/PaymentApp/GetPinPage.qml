import QtQuick 2.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/QmlApplications/Apps/PaymentApp"
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// The PIN's progress while the cardholder types it on the PIN pad: one "x" per digit.
Tarvex.TextFieldPage {
    id: page

    property int pinLength: 0

    objectName: "GetPinPage"
    title: PaymentRequest.paymentTypeLabel()
    label: qsTr("Senha")
    header: PaymentRequestResume {}
    footer: Item {}
    popEnabled: false

    function show(length) {
        textField.text = "x".repeat(Math.max(0, length));
    }

    onPinLengthChanged: show(pinLength)

    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        function onUpdatePinData(message, pinLength) { page.show(pinLength); }
    }

    Component.onCompleted: {
        textField.readOnly = true;
        textField.inputType = Tarvex.TextField.AlphaNumeric;
        textField.font = Qt.font({ family: textField.font.family, pointSize: 22, letterSpacing: 10 });
        show(pinLength);
        DelayedCallback.setTimeout(page, function () {
            if (typeof $PPComp === "undefined")
                return;
            var colour = V.Velmora.secondaryColor;
            $PPComp.setPinPosition(120, 220, Math.round(colour.r * 255), Math.round(colour.g * 255),
                                   Math.round(colour.b * 255));
        }, 200);
    }
}
