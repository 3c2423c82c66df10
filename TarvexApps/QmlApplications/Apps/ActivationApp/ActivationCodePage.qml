import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The activation code the merchant already has.
Tarvex.TextFieldPage {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    property var loading: null

    title: qsTr("Ativação")
    label: qsTr("Código de ativação:")
    minSize: 9
    maxSize: 9
    inputType: Tarvex.TextField.AlphaNumeric
    confirmButtonText: qsTr("Ativar")
    abortEnabled: isZevoro
    onAbort: function () { leave(); }

    function leave() {
        Tarvex.Launcher.close();
        $ActivationApp.activationFinished("");
        if (isZevoro)
            $Zevoro.finalizeAdminMenu();
    }

    onSubmit: function (value) {
        page.loading = Tarvex.Launcher.push("qrc:/Tarvex/Controls/Loading.qml", {
            inProgressMessage: qsTr("Ativando..."),
            successMessage: qsTr("TERMINAL\nATIVADO")
        });
        page.loading.start();
        $ActivationApp.activate(value);
    }

    Connections {
        target: $ActivationApp
        function onActivationFinished(errorMessage) {
            if (!page.loading)
                return;
            var loading = page.loading;
            page.loading = null;
            if (errorMessage === "") {
                loading.successCallback = function () {
                    Tarvex.Launcher.push(page.folder + "SetAdminPasswordPage.qml", {});
                };
            } else {
                loading.errorCallback = function (error) {
                    page.textField.text = "";
                    Tarvex.Launcher.pop(page, { errorMessage: error });
                };
            }
            loading.stop(errorMessage);
        }
    }
}
