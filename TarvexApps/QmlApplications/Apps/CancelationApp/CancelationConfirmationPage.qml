import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// The charge about to be cancelled, for the operator to confirm or refuse.
Tarvex.Page {
    id: page

    property var details: ({})
    property bool answered: false
    readonly property var keys: Object.keys(details).sort()

    objectName: "CancelationConfirmationPage"
    title: qsTr("Cancelamento")
    abortEnabled: false
    onPop: function () { page.answer(false); }

    function answer(approved) {
        if (answered)
            return;
        answered = true;
        $CancelationApp.confirmationFinished(approved);
        Tarvex.Launcher.pop();
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: V.Velmora.defaultMargin
        spacing: V.Velmora.defaultMargin

        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Deseja cancelar essa venda?")
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }

        Repeater {
            model: page.keys
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                QQC2.Label {
                    Layout.fillWidth: true
                    text: modelData
                    font: V.Velmora.h5
                    color: V.Velmora.primaryTextColor
                }
                QQC2.Label {
                    text: String(page.details[modelData])
                    font.family: V.Velmora.h5.family
                    font.pixelSize: V.Velmora.h5.pixelSize
                    font.bold: true
                    color: V.Velmora.primaryTextColor
                }
            }
        }

        Item { Layout.fillHeight: true }
    }

    footer: Tarvex.ConfirmFooter {
        onConfirmClicked: page.answer(true)
        onCancelClicked: page.answer(false)
    }
}
