import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

Tarvex.Page {
    id: page

    title: qsTr("Desativação")
    popEnabled: false

    QQC2.Label {
        anchors.centerIn: parent
        width: parent.width * 0.9
        text: qsTr("Terminal desativado")
        font: V.Velmora.h3
        color: V.Velmora.primaryTextColor
        horizontalAlignment: Text.AlignHCenter
    }

    footer: Tarvex.Footer {
        Tarvex.ButtonConfirm {
            text: qsTr("Ok")
            onClicked: {
                if (typeof $Zevoro !== "undefined")
                    Tarvex.Launcher.replace("qrc:/QmlApplications/Apps/ActivationApp/ActivationApp.qml", {});
                else
                    Qt.exit(ExitCode.RESTART_REQUESTED);
            }
        }
    }
}
