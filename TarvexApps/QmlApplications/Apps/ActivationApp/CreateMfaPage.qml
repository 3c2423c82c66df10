import QtQuick 2.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// The merchant's document, then the operator's phone: the service sends an SMS code to it.
Tarvex.TextFieldPage {
    id: page

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    property string document
    property string phone
    property var loading: null

    title: qsTr("Ativação")
    label: qsTr("CPF/CNPJ do estabelecimento:")
    inputType: Tarvex.TextField.CpfOrCnpj

    onSubmit: function (value) {
        page.document = value;
        Tarvex.Launcher.push(phonePage, {});
    }

    Component {
        id: phonePage
        Tarvex.TextFieldPage {
            title: qsTr("Ativação")
            label: qsTr("Telefone do operador:")
            inputType: Tarvex.TextField.Phone
            confirmButtonText: qsTr("Enviar SMS")
            onSubmit: function (value) {
                page.phone = value;
                page.sendSms();
            }
        }
    }

    function sendSms() {
        page.loading = Tarvex.Launcher.push("qrc:/Tarvex/Controls/Loading.qml", {
            inProgressMessage: qsTr("Validando..."),
            successMessage: qsTr("Código de Ativação\nenviado")
        });
        page.loading.start();
        $ActivationApp.createMfa(page.document, page.phone);
    }

    Connections {
        target: $ActivationApp
        function onCreateMfaFinished(errorMessage, mfaToken, mfaExpiration) {
            if (!page.loading)
                return;
            var loading = page.loading;
            page.loading = null;
            if (errorMessage === "") {
                loading.successCallback = function () {
                    Tarvex.Launcher.replace(page.folder + "ValidateMfaPage.qml",
                                            { token: mfaToken, expiration: mfaExpiration });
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
            text: qsTr("Já possuo código")
            Component.onCompleted: setSecondaryColorInOutlined()
            onClicked: Tarvex.Launcher.push(page.folder + "ActivationCodePage.qml", {})
        }
        Tarvex.ButtonConfirm {
            enabled: page.textField.isValid
            onClicked: page.textField.trySubmit()
        }
    }
}
