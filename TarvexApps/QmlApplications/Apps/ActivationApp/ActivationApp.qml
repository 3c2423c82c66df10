import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The activation app's entry: chooses the way by the terminal's state. Not activated: the
// welcome; no password (or a reset asked by the service): a new password; else the start-up.
Tarvex.Page {
    id: page

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"

    title: qsTr("Ativação")
    toolbarVisible: false
    popEnabled: false

    Component.onCompleted: {
        if (!$ActivationApp.isActivated()) {
            Tarvex.Launcher.delayedReplace(folder + "WelcomePage.qml", {});
        } else if (!$Authenticator.passwordIsSet()) {
            Tarvex.Launcher.delayedReplace(folder + "SetAdminPasswordPage.qml", {});
        } else if ($Authenticator.resetRequested()) {
            Tarvex.Launcher.authenticate(function (password) {
                Tarvex.Launcher.pop();
                Tarvex.Launcher.replace(folder + "SetAdminPasswordPage.qml", { oldPassword: password });
            });
        } else {
            Tarvex.Launcher.delayedReplace(folder + "InitPage.qml", {});
        }
    }
}
