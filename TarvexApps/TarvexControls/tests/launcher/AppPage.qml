import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Tarvex.Controls 1.0

// An app's first page: shows what the launcher handed it.
Page {
    id: page

    property string name
    property bool needNetwork
    property string password
    property string note

    objectName: "app:" + name
    title: name

    QQC2.Label {
        anchors.centerIn: parent
        text: "note: " + page.note + "\nsenha recebida: " + (page.password !== "" ? "sim" : "não")
    }
}
