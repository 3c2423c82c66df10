import QtQuick 2.15

// A footer with a cancel and a confirm button. Each activation takes one click: after a click
// both buttons stay disabled until `reset()`, `arm()` or until the footer is shown again.
Footer {
    id: footer

    property string confirmButtonText: qsTr("Sim")
    property string cancelButtonText: qsTr("Não")
    property bool cancelEnabled: true

    signal cancelClicked()
    signal confirmClicked()

    function reset() {
        arm();
        footer.forceActiveFocus();
    }

    // Takes clicks again, leaving the focus where it is (with a page's text field, say).
    function arm() {
        d.armed = true;
    }

    QtObject {
        id: d

        // Kept apart from `enabled`, so that a binding of `enabled` by the footer's user stays.
        property bool armed: true

        function cancel() {
            if (!footer.enabled || !armed)
                return;
            armed = false;
            footer.cancelClicked();
        }

        function confirm() {
            if (!footer.enabled || !armed)
                return;
            armed = false;
            footer.confirmClicked();
        }
    }

    ButtonCancel {
        id: cancelButton
        outlined: true
        text: footer.cancelButtonText
        visible: footer.cancelEnabled
        enabled: d.armed
        onClicked: d.cancel()
    }

    ButtonConfirm {
        id: confirmButton
        text: footer.confirmButtonText
        enabled: d.armed
        onClicked: d.confirm()
    }

    Keys.onPressed: function (event) {
        if (!d.armed || !footer.enabled)
            return;
        if ((event.key === Qt.Key_Cancel || event.key === Qt.Key_Escape) && footer.cancelEnabled) {
            d.cancel();
            event.accepted = true;
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            d.confirm();
            event.accepted = true;
        }
    }

    onVisibleChanged: {
        if (visible)
            reset();
    }
    Component.onCompleted: forceActiveFocus()
}
