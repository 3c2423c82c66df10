import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V

// PLACEHOLDER until the sale app exists: the sale's summary shown above the card prompt. It
// shows the amount of "$PaymentApp.payRequestProvider" when there is one.
Item {
    id: resume

    readonly property var request: typeof $PaymentApp !== "undefined" && $PaymentApp.payRequestProvider
                                    ? $PaymentApp.payRequestProvider : null

    implicitHeight: label.implicitHeight + V.Velmora.defaultMargin
    height: implicitHeight

    QQC2.Label {
        id: label
        anchors.centerIn: parent
        text: resume.request && resume.request.amount !== undefined
              ? (resume.request.amount / 100).toLocaleCurrencyString(Qt.locale("pt_BR"), "R$ ") : ""
        font: V.Velmora.h3
        color: V.Velmora.primaryTextColor
    }
}
