import QtQuick 2.15
import Velmora.Controls 1.0 as V

// Sets a new administrator password, asked twice.
AuthenticationPage {
    id: page

    property string newPassword: ""
    property string oldPassword: ""
    property var doOnPasswordReseted: null

    title: qsTr("Senha Administrativa")
    label: newPassword === "" ? qsTr("Nova senha") : qsTr("Confirmar senha")
    popEnabled: typeof $Authenticator !== "undefined" && $Authenticator.passwordIsSet()
    checkPasswordCallback: changePassword

    toolTip: Column {
        Text {
            width: parent.width
            text: qsTr("Mínimo 6 dígitos. Não ser sequêncial:")
            font: V.Velmora.h6
            color: V.Velmora.primaryTextColor
            wrapMode: Text.WordWrap
        }
        Text {
            width: parent.width
            text: qsTr("Ex: 1111, 1234, 4321")
            font: V.Velmora.h6
            color: V.Velmora.primaryTextColor
            wrapMode: Text.WordWrap
        }
    }

    onAbort: function () {
        if (page.isZevoro)
            $Zevoro.finalizeAdminMenu();
        Launcher.close();
    }

    function changePassword(password) {
        reset();
        if (password !== oldPassword) {
            newPassword = password;
            checkPasswordCallback = confirmPassword;
        } else {
            errorMessage = qsTr("Escolha uma senha diferente");
        }
    }

    function confirmPassword(password) {
        reset();
        if (password !== newPassword) {
            newPassword = "";
            errorMessage = qsTr("Senhas não conferem");
            checkPasswordCallback = changePassword;
            return;
        }
        if ($Authenticator.resetPassword(oldPassword, password)) {
            if (typeof doOnPasswordReseted === "function")
                doOnPasswordReseted(password);
        } else {
            newPassword = "";
            errorMessage = qsTr("Escolha uma senha diferente");
            checkPasswordCallback = changePassword;
        }
    }
}
