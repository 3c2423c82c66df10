import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V

// A page that asks for one text: an optional description at the top and, below the middle,
// an optional hint box, the label and the field; the footer confirms.
Page {
    id: page

    property alias label: labelText.text
    property alias description: descriptionText.text
    property alias confirmButtonText: footerBar.confirmButtonText
    property alias defaultErrorMessage: field.defaultErrorMessage
    property alias errorMessage: field.errorMessage
    property alias inputType: field.inputType
    property alias minSize: field.minSize
    property alias maxSize: field.maxSize
    property alias textField: field
    property Item toolTip: null

    signal submit(string value)

    function reset() {
        field.text = "";
        d.answered = false;
        footerBar.reset();
    }

    QQC2.Label {
        id: descriptionText
        anchors.top: parent.top
        anchors.topMargin: V.Velmora.defaultMargin
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * 0.8
        visible: text !== ""
        font: V.Velmora.h4
        color: V.Velmora.primaryTextColor
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    Column {
        id: entry
        anchors.top: parent.verticalCenter
        anchors.topMargin: -(hintBox.height + labelText.height) / 2
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * 0.8
        spacing: V.Velmora.defaultMargin / 2

        Rectangle {
            id: hintBox
            width: parent.width
            height: page.toolTip ? page.toolTip.implicitHeight + V.Velmora.defaultMargin : 0
            visible: page.toolTip !== null
            radius: 6
            color: "#fff8c4"
            border.width: 1
            border.color: "#e8d77a"
        }

        QQC2.Label {
            id: labelText
            width: parent.width
            visible: text !== ""
            font: V.Velmora.h5
            color: V.Velmora.primaryTextColor
            wrapMode: Text.WordWrap
        }

        TextField {
            id: field
            width: parent.width
            // Typed data on this terminal come from a numeric keypad.
            inputMethodHints: Qt.ImhDigitsOnly
            onSubmit: function (value) { d.answer(value); }
            // The field keeps the keys of its page.
            onFocusChanged: {
                if (!focus)
                    forceActiveFocus();
            }
        }
    }

    QtObject {
        id: d

        // A value was taken: the page answers once, until it is reset or shown again. Its user
        // acts on the answer (starts a sale, say) and may stay on top meanwhile.
        property bool answered: false

        function answer(value) {
            if (answered)
                return;
            answered = true;
            page.submit(value);
        }

        function placeToolTip() {
            var tip = page.toolTip;
            if (!tip || tip.parent === hintBox)
                return;
            tip.parent = hintBox;
            tip.x = V.Velmora.defaultMargin / 2;
            tip.y = V.Velmora.defaultMargin / 2;
            tip.width = Qt.binding(function () { return hintBox.width - V.Velmora.defaultMargin; });
        }
    }

    onToolTipChanged: d.placeToolTip()
    Component.onCompleted: d.placeToolTip()

    // A refused value stays on the page to be corrected: a touch screen has no other way on than
    // the footer, so the footer takes clicks again once the value is refused or changed, unless
    // the page has answered.
    Connections {
        target: field
        function onTextChanged() {
            if (!d.answered)
                footerBar.arm();
        }
    }

    onVisibleChanged: {
        if (visible)
            d.answered = false;
    }

    footer: ConfirmFooter {
        id: footerBar
        cancelEnabled: false
        enabled: field.isValid
        confirmButtonText: page.minSize === 0 && field.text === "" ? qsTr("Pular") : qsTr("Confirmar")
        onConfirmClicked: {
            if (!d.answered && !field.trySubmit())
                footerBar.arm();
        }
    }
}
