import QtQuick 2.15
import Tarvex.Controls 1.0

QtObject {
    readonly property var launcher: Launcher
}
