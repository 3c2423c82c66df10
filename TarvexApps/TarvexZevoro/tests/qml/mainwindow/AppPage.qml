import QtQuick 2.15
import Tarvex.Controls 1.0

// Stands for the first page of an app these tests only open.
Page {
    objectName: "appPage"
    property var initialAmount
    property var cardType
    property var posFlow
    property var onStartup
    property var openedBySystray
    property var adminMenu
    title: "App"
}
