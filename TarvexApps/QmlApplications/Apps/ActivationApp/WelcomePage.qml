import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

Tarvex.Page {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"

    title: qsTr("Ativação")
    popEnabled: false
    abortEnabled: isZevoro
    onAbort: function () { leave(); }

    function leave() {
        Tarvex.Launcher.close();
        $ActivationApp.activationFinished("");
        if (isZevoro)
            $Zevoro.finalizeAdminMenu();
    }

    function start() {
        if (!isZevoro)
            Tarvex.Launcher.push(folder + "SelectNetworkInterfacePage.qml", {});
        else if ($ActivationApp.isDeviceConnected())
            Tarvex.Launcher.push(folder + "CreateMfaPage.qml", {});
        else
            Tarvex.Launcher.push(folder + "ConnectDevicePage.qml", {});
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width * 0.9
        spacing: V.Velmora.defaultMargin

        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Seja bem-vindo(a)!")
            font: V.Velmora.h1
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Para começar a usar seu terminal, é necessário ativá-lo.")
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }

    footer: Tarvex.ConfirmFooter {
        cancelEnabled: page.isZevoro
        cancelButtonText: qsTr("Ativar mais tarde")
        confirmButtonText: qsTr("Iniciar ativação")
        onCancelClicked: page.leave()
        onConfirmClicked: page.start()
    }
}
