import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// Asks the operator to confirm the original transaction of an operation. Every way out answers
// "$PPComp" once: confirm with true, cancel, abort or leaving with false.
Tarvex.Page {
    id: page

    property var transactionDetails: ({})
    property string question
    property bool answered: false
    // Key, value, key, value, ...: the grid fills its two columns row by row.
    readonly property var cells: {
        var list = [];
        for (var key in transactionDetails) {
            var value = transactionDetails[key];
            list.push(key, value === undefined || value === null ? "" : String(value));
        }
        return list;
    }

    title: qsTr("Transação original")
    popEnabled: false
    abortEnabled: true
    onAbort: function () {
        answer(false);
        Tarvex.Launcher.pop();
    }

    function answer(confirmed) {
        if (answered)
            return;
        answered = true;
        $PPComp.confirmTransactionFinished(confirmed);
    }

    // Answered elsewhere (the program's abort ends the open prompt): no second answer; on top,
    // the page closes.
    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        function onConfirmTransactionFinished(confirmed) {
            if (page.answered)
                return;
            page.answered = true;
            if (Tarvex.Launcher.view && Tarvex.Launcher.view.currentItem === page)
                Tarvex.Launcher.pop();
        }
    }

    QQC2.ScrollView {
        anchors.fill: parent
        anchors.margins: V.Velmora.defaultMargin
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            QQC2.Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 2 * V.Velmora.defaultMargin
                text: page.question
                font: V.Velmora.h4
                color: V.Velmora.primaryTextColor
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 15

                Repeater {
                    model: page.cells
                    delegate: QQC2.Label {
                        required property string modelData
                        required property int index
                        readonly property bool isValue: index % 2 === 1
                        Layout.fillWidth: true
                        text: modelData
                        font.bold: isValue
                        color: V.Velmora.primaryTextColor
                        elide: Text.ElideRight
                        horizontalAlignment: isValue ? Text.AlignRight : Text.AlignLeft
                    }
                }
            }
        }
    }

    footer: Tarvex.ConfirmFooter {
        id: footer
        onCancelClicked: {
            if (page.abortEnabled)
                page.abort();
            else
                page.answer(false);
        }
        onConfirmClicked: page.answer(true)
    }

    Component.onDestruction: answer(false)
}
