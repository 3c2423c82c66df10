import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// Shown while the battery is discharged; goes away as soon as it is not.
Tarvex.Page {
    title: qsTr("Bateria fraca")
    popEnabled: false

    QQC2.Label {
        anchors.centerIn: parent
        text: qsTr("Carregue o dispositivo")
        font: V.Velmora.h4
        color: V.Velmora.primaryTextColor
    }

    Connections {
        target: typeof $PowerProvider !== "undefined" ? $PowerProvider : null
        function onBatteryStatusChanged(status) {
            if (status !== PowerStatus.DISCHARGED)
                Tarvex.Launcher.close();
        }
    }
}
