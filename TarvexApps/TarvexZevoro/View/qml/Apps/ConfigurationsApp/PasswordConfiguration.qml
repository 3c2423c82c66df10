import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// Changes the administrator password; the password typed to open the page is the old one.
Tarvex.ChangePasswordPage {
    id: page

    property string password
    property string name
    property string page: ""
    property bool needAuthentication: false
    property bool needNetwork: false

    oldPassword: password
    abortEnabled: true
    onAbort: function () {
        if (isZevoro)
            $Zevoro.finalizeAdminMenu();
    }
    doOnPasswordReseted: function () {
        // Taken now: the dialog's button runs after this page is gone.
        var zevoro = typeof $Zevoro !== "undefined" ? $Zevoro : null;
        Tarvex.Launcher.replace("qrc:/Tarvex/Controls/Dialog.qml", {
            text: qsTr("Senha administrativa alterada!"),
            okayPressedCallback: function () {
                if (zevoro)
                    zevoro.finalizeAdminMenu();
            }
        });
    }
}
