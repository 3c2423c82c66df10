import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// Removes the terminal from the merchant's account after a typed confirmation; the program
// then starts again unactivated.
Tarvex.Page {
    id: page

    property string name
    property string page: ""
    property string password
    property bool needAuthentication: false
    property bool needNetwork: false

    title: qsTr("Desativar")
    popEnabled: !loading.visible
    abortEnabled: !loading.visible

    Tarvex.ConfirmRandomSequencePage {
        id: confirmation
        objectName: "confirmation"
        anchors.fill: parent
        toolbarVisible: false
        text: typeof $Zevoro !== "undefined"
              ? qsTr("Esta operação irá remover suas configurações e reiniciar o dispositivo.")
              : qsTr("Esta operação irá remover suas configurações.")
        onConfirmed: {
            loading.start();
            $ActivationApp.deactivate();
        }
    }

    Tarvex.Loading {
        id: loading
        objectName: "loading"
        inProgressMessage: qsTr("Desativando...")
        successCallback: function () { Qt.exit(ExitCode.RESTART_REQUESTED); }
        errorCallback: function () {
            confirmation.resetInput();
            loading.visible = false;
        }
    }

    Connections {
        target: $ActivationApp
        function onDeactivationFinished(errorMessage) {
            loading.stop(errorMessage);
        }
    }
}
