import QtQuick 2.15
import Velmora.Controls 1.0 as V

Button {
    text: qsTr("Confirmar")
    palette.button: V.Velmora.color("Green")
    palette.buttonText: V.Velmora.color("White")
    icon.name: "circle"
}
