import QtQuick 2.15
import Velmora.Controls 1.0 as V

// The four contactless lights; `ledsMask` n (1 to 4) lights the n-th.
Item {
    id: leds

    property int ledsMask: 0
    readonly property var colors: [V.Velmora.color("Blue"), V.Velmora.color("Yellow"),
                                   V.Velmora.color("Green"), V.Velmora.color("Red")]

    width: parent ? parent.width : 200
    height: 20

    Row {
        anchors.fill: parent
        spacing: (leds.width - 4 * 40) / 3

        Repeater {
            model: 4
            Rectangle {
                required property int index
                objectName: "led" + (index + 1)
                width: 40
                height: 20
                color: leds.ledsMask === index + 1 ? leds.colors[index] : "transparent"
            }
        }
    }
}
