import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// PLACEHOLDER until the support app is built: the page the configurations menu opens.
Tarvex.Page {
    // The configurations menu's entry and the password typed to open the page.
    property string page: ""
    property string password
    property string name

    title: qsTr("Suporte")

    QQC2.Label {
        anchors.centerIn: parent
        text: qsTr("Suporte")
        font: V.Velmora.h4
        color: V.Velmora.primaryTextColor
    }
}
