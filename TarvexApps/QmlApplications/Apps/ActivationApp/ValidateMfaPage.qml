import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The SMS code, while it lasts: the page counts down to its expiry and goes back to the
// document when it has passed.
Tarvex.TextFieldPage {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    property string token
    property date expiration
    property int tickMs: 1000
    property var loading: null

    title: qsTr("Ativação")
    label: qsTr("Código de ativação:")
    minSize: 6
    maxSize: 6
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

    function twoDigits(n) {
        return (n < 10 ? "0" : "") + n;
    }

    function updateRemaining() {
        var remaining = Math.floor((expiration.getTime() - Date.now()) / 1000);
        if (remaining > 0) {
            description = qsTr("Expira em ") + twoDigits(Math.floor(remaining / 60)) + ":" + twoDigits(remaining % 60);
            return;
        }
        clock.stop();
        Tarvex.Launcher.pop(2, { errorMessage: qsTr("Código expirado") });
    }

    Timer {
        id: clock
        interval: page.tickMs
        repeat: true
        running: page.visible
        triggeredOnStart: true
        onTriggered: page.updateRemaining()
    }

    onSubmit: function (value) {
        page.loading = Tarvex.Launcher.push("qrc:/Tarvex/Controls/Loading.qml", {
            inProgressMessage: qsTr("Ativando..."),
            successMessage: qsTr("TERMINAL\nATIVADO")
        });
        page.loading.start();
        $ActivationApp.activate(value, page.token);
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

    footer: Tarvex.Footer {
        Tarvex.Button {
            outlined: true
            text: qsTr("Reenviar SMS")
            onClicked: Tarvex.Launcher.pop()
        }
        Tarvex.ButtonConfirm {
            text: qsTr("Ativar")
            enabled: page.textField.isValid
            onClicked: page.textField.trySubmit()
        }
    }
}
