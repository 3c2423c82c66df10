import QtQuick 2.15
import Velmora.Controls 1.0 as V

// The watermark of every environment but production.
Column {
    anchors.centerIn: parent
    width: parent ? parent.width : implicitWidth
    z: 9999
    rotation: -45
    visible: typeof $environment === "undefined" || $environment !== "production"

    Text {
        width: parent.width
        text: qsTr("Modo Desenvolvedor")
        font: V.Velmora.h1
        color: V.Velmora.color("Red", 0.4)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        width: parent.width
        text: qsTr("Não usar para fins comerciais")
        font: V.Velmora.h3
        color: V.Velmora.color("Red", 0.4)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
