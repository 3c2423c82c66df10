import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// Looks for a new version of the program and installs it; the status texts follow the updater.
Tarvex.Page {
    id: page

    property string name
    property string page: ""
    property bool needAuthentication: false
    property bool needNetwork: false

    title: qsTr("Atualização")
    popEnabled: !loading.visible

    function statusText(status) {
        switch (status) {
        case 1: return qsTr("Buscando\natualizações...");
        case 2: return qsTr("Baixando\nnova versão...");
        case 3: return qsTr("Instalando...");
        case 4: return qsTr("Aguarde!\nNão desligar...");
        default: return "";
        }
    }

    Tarvex.Loading {
        id: loading
        objectName: "loading"
        inProgressMessage: page.statusText($UpdaterProvider.status)
        successMessage: qsTr("Maquininha já\natualizada!")
        successCallback: function () { Tarvex.Launcher.pop(); }
        errorCallback: function () { Tarvex.Launcher.pop(); }
    }

    Connections {
        target: $UpdaterProvider
        function onCheckForNewVersionFinished(error) {
            loading.stop(error);
        }
    }

    Component.onCompleted: {
        loading.start();
        if ($UpdaterProvider.status === 0)
            $UpdaterProvider.checkForNewVersion();
    }
}
