import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0
import TarvexComponents 1.0

// Loads the EMV tables again, showing the PIN pad's messages meanwhile.
Tarvex.Loading {
    id: page

    property string name
    property string page: ""
    property bool needAuthentication: false
    property bool needNetwork: false

    title: qsTr("Atualizar tabelas")
    toolbarVisible: typeof $Zevoro !== "undefined"
    inProgressMessage: qsTr("Sincronizando dados...")
    successMessage: qsTr("Tabelas Atualizadas")
    successCallback: function () {
        if (!$Authenticator.passwordIsSet() || $Authenticator.resetRequested())
            Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {});
        else
            Tarvex.Launcher.close();
    }
    errorCallback: function () { Tarvex.Launcher.close(); }

    PPCompCallbacks {
        title: qsTr("Sincronizando dados...")
    }

    Connections {
        target: $ActivationApp
        function onActivationFinished(errorMessage) {
            page.stop(errorMessage);
            // The prompts' notification page, when one was pushed over this one.
            if (Tarvex.Launcher.view.currentItem !== page)
                Tarvex.Launcher.pop();
        }
    }

    Component.onCompleted: {
        start();
        $ActivationApp.clearLastTableLoadDatetime();
        $ActivationApp.init();
    }
}
