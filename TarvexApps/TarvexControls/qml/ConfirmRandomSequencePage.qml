import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V

// Before a destructive action the user types the five random digits shown on the screen.
Page {
    id: page

    readonly property int sequenceSize: 5
    property string text: qsTr("Deseja realmente desativar?")
    property string sequence: ""

    signal confirmed()

    function resetInput() {
        var drawn = String(Math.floor(Math.random() * 100000));
        while (drawn.length < sequenceSize)
            drawn = "0" + drawn;
        sequence = drawn;
        field.text = "";
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: V.Velmora.defaultMargin
        spacing: V.Velmora.defaultMargin

        QQC2.Label {
            Layout.fillWidth: true
            text: page.text
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }

        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Para confirmar digite:") + "<br><b>" + page.sequence + "</b>"
            textFormat: Text.StyledText
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }

        TextField {
            id: field
            objectName: "sequenceField"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 160
            inputType: TextField.Numeric
            maxSize: page.sequenceSize
            checkInput: function (value) {
                if (value !== page.sequence) {
                    field.errorMessage = qsTr("VALOR DIFERENTE");
                    return false;
                }
                return true;
            }
            onSubmit: page.confirmed()
            // The digits go to the field, even after the footer took the focus.
            onFocusChanged: {
                if (!focus)
                    forceActiveFocus();
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    footer: ConfirmFooter {
        cancelEnabled: false
        confirmButtonText: qsTr("Confirmar")
        enabled: field.text === page.sequence
        onConfirmClicked: field.trySubmit()
    }

    onVisibleChanged: {
        if (visible)
            field.forceActiveFocus();
    }
    Component.onCompleted: resetInput()
}
