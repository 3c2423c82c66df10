import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import "qrc:/QmlApplications/Apps/PaymentApp"

// The sale's summary above the installment, PIN, QR-code and card-prompt pages: the amount and
// the kind of sale, shown once there is an amount.
Tarvex.Resume {
    id: resume

    readonly property var provider: typeof $PaymentApp !== "undefined" ? $PaymentApp.payRequestProvider : null
    // Kept for the pages that read the sale through the summary.
    readonly property var request: provider

    visible: provider !== null && provider.amount > 0
    resumeModel: provider ? [
        { label: qsTr("Valor"), value: PaymentRequest.formatAmount(provider.amount) },
        { label: PaymentRequest.paymentTypeString(), value: PaymentRequest.creditValueString() }
    ] : []
}
