import QtQuick 2.15
import Tarvex.Controls 1.0

Page {
    objectName: "adminMenu"
    title: "Menu administrativo"
}
