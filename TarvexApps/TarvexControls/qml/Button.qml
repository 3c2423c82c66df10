import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V

// The kit's button in the button's colour (`palette.button`), with its icon on the right when
// `iconRight`. An outlined button is transparent with a 2-pixel border in that colour.
QQC2.Button {
    id: control

    property bool iconRight: false
    property bool outlined: false

    LayoutMirroring.enabled: iconRight
    LayoutMirroring.childrenInherit: true
    opacity: pressed && !V.Velmora.enableEffect ? 0.7 : 1.0
    flat: outlined
    highlighted: outlined

    background: Rectangle {
        readonly property color tone: control.enabled ? control.palette.button : V.Velmora.buttonDisabledColor

        implicitWidth: 80
        implicitHeight: 40
        radius: 4
        color: control.outlined ? "transparent" : tone
        border.width: control.outlined ? 2 : 0
        border.color: tone
    }

    // An outlined button drawn in the theme's secondary colour (and following it).
    function setSecondaryColorInOutlined() {
        if (outlined)
            palette.button = Qt.binding(function () { return V.Velmora.secondaryColor; });
    }
}
