import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// No PIN pad: tries to connect one, at once and on every "Tentar novamente".
Tarvex.Page {
    id: page

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    property var loading: null

    title: qsTr("Ativação")

    function connectDevice() {
        Tarvex.Launcher.delayedPush("qrc:/Tarvex/Controls/Loading.qml", {
            inProgressMessage: qsTr("Conectando Pinpad..."),
            successMessage: qsTr("Pinpad\nconectado"),
            successCallback: function () {
                Tarvex.Launcher.pop();
                Tarvex.Launcher.replace(page.folder + "CreateMfaPage.qml", {});
            },
            errorCallback: function () {
                Tarvex.Launcher.pop();
                footerBar.reset();
            }
        }, function (item) {
            page.loading = item;
            item.start();
            $ActivationApp.connectDevice();
        });
    }

    Connections {
        target: $ActivationApp
        function onConnectDeviceFinished(errorMessage) {
            if (!page.loading)
                return;
            var loading = page.loading;
            page.loading = null;
            loading.stop(errorMessage);
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width * 0.9
        spacing: V.Velmora.defaultMargin

        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Pinpad não encontrado")
            font: V.Velmora.h1
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Para ativar é necessário ter um pinpad conectado ao computador.")
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }

    footer: Tarvex.Footer {
        id: footerBar
        function reset() { retry.enabled = true; }
        Tarvex.ButtonConfirm {
            id: retry
            objectName: "retry"
            text: qsTr("Tentar novamente")
            onClicked: {
                enabled = false;
                page.connectDevice();
            }
        }
    }

    Component.onCompleted: connectDevice()
}
