import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// The page stack: the page on top always has the keyboard focus.
QQC2.StackView {
    onCurrentItemChanged: {
        if (currentItem && typeof currentItem.forceActiveFocus === "function")
            currentItem.forceActiveFocus();
    }
}
