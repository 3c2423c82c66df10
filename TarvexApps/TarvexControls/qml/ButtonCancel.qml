import QtQuick 2.15
import Velmora.Controls 1.0 as V

Button {
    text: qsTr("Cancelar")
    palette.button: V.Velmora.color("Red")
    palette.buttonText: V.Velmora.color("White")
    icon.name: "close"
    icon.width: font.pixelSize * 1.2
    icon.height: font.pixelSize * 1.2
}
