import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V

// The bar of buttons at the bottom of a page. Its buttons stand side by side when they fit,
// otherwise one above the other; each fills the width it is given.
QQC2.ToolBar {
    id: footer

    default property alias buttons: grid.data

    position: QQC2.ToolBar.Footer
    padding: 0
    implicitHeight: grid.implicitHeight + V.Velmora.defaultMargin

    background: Rectangle {
        color: V.Velmora.backgroundColor

        Rectangle {
            width: parent.width
            height: 3
            color: V.Velmora.borderColor
        }
    }

    contentItem: Item {
        GridLayout {
            id: grid

            anchors.centerIn: parent
            width: footer.width - V.Velmora.defaultMargin
            rowSpacing: V.Velmora.defaultMargin / 2
            columnSpacing: V.Velmora.defaultMargin / 2

            onVisibleChildrenChanged: footer.arrangeButtons()
        }
    }

    // Chooses the flow from the buttons' natural widths. It runs while the footer is shown,
    // since a hidden footer cannot tell its hidden buttons from its shown ones.
    function arrangeButtons() {
        if (!visible)
            return;
        var shown = [];
        var total = 0;
        for (var i = 0; i < grid.children.length; ++i) {
            var button = grid.children[i];
            if (!button.visible)
                continue;
            shown.push(button);
            total += button.implicitWidth;
        }
        if (shown.length === 0)
            return;
        total += grid.columnSpacing * (shown.length - 1);
        var sideBySide = total <= grid.width;
        grid.flow = sideBySide ? GridLayout.LeftToRight : GridLayout.TopToBottom;
        grid.columns = sideBySide ? shown.length : 1;
        grid.rows = sideBySide ? 1 : shown.length;
        var share = sideBySide ? (grid.width - grid.columnSpacing * (shown.length - 1)) / shown.length : grid.width;
        for (var j = 0; j < shown.length; ++j) {
            shown[j].Layout.fillWidth = true;
            shown[j].Layout.preferredWidth = share;
        }
    }

    Component.onCompleted: arrangeButtons()
    onWidthChanged: arrangeButtons()
    onVisibleChanged: arrangeButtons()
}
