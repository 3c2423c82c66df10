import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A page whose content scrolls vertically when it is taller than the page.
Page {
    id: page

    default property alias content: pane.contentData

    contentItem: Flickable {
        id: flickable

        contentWidth: width
        contentHeight: pane.implicitHeight
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        QQC2.ScrollBar.vertical: QQC2.ScrollBar {
            policy: QQC2.ScrollBar.AlwaysOn
        }

        QQC2.Pane {
            id: pane
            width: flickable.width
            background: null
        }
    }
}
