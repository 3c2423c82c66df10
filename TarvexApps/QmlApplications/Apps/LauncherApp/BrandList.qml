import QtQuick 2.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// The merchant's card brands turning by, three at a time, the middle one in front.
PathView {
    id: view

    model: typeof $MerchantSettings !== "undefined" ? $MerchantSettings.cardBrandList : []
    pathItemCount: 3
    highlightMoveDuration: 1000
    preferredHighlightBegin: 0.5
    preferredHighlightEnd: 0.5
    interactive: false

    path: Path {
        startX: 0
        startY: view.height / 2
        PathAttribute { name: "iconScale"; value: 0.5 }
        PathAttribute { name: "iconOpacity"; value: 0.5 }
        PathAttribute { name: "iconZ"; value: 0 }
        PathLine { x: view.width / 2; y: view.height / 2 }
        PathAttribute { name: "iconScale"; value: 1.0 }
        PathAttribute { name: "iconOpacity"; value: 1.0 }
        PathAttribute { name: "iconZ"; value: 1 }
        PathLine { x: view.width; y: view.height / 2 }
        PathAttribute { name: "iconScale"; value: 0.5 }
        PathAttribute { name: "iconOpacity"; value: 0.5 }
        PathAttribute { name: "iconZ"; value: 0 }
    }

    delegate: Tarvex.CardBrandIcon {
        required property var modelData
        brand: modelData
        width: V.Velmora.brandIconSize
        height: V.Velmora.brandIconSize
        scale: PathView.iconScale
        opacity: PathView.iconOpacity
        z: PathView.iconZ
    }

    Timer {
        interval: 2000
        repeat: true
        running: view.visible && view.count > 1
        onTriggered: view.incrementCurrentIndex()
    }
}
