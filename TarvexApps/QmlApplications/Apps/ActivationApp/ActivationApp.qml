import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The activation app's entry: chooses the way by the terminal's state. Not activated: the
// welcome; activated but not brought up in this run: the start-up first, which comes back here
// when a password is due; no password: a new password; a change asked by the service: the
// password it sent, then a new one; else the start-up. A terminal activated elsewhere (through
// the local API without screens) has no password yet: the start-up comes before the password, so
// that the test sale offered after it sells.
Tarvex.Page {
    id: page

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"
    // The start-up ran in this opening (and came back because a password is due), whether it
    // succeeded or not: it is not run again.
    property bool startUpDone: false

    title: qsTr("Ativação")
    toolbarVisible: false
    popEnabled: false

    Component.onCompleted: {
        if (!$ActivationApp.isActivated()) {
            Tarvex.Launcher.delayedReplace(folder + "WelcomePage.qml", {});
        } else if (!$ActivationApp.initialized && !startUpDone) {
            Tarvex.Launcher.delayedReplace(folder + "InitPage.qml", {});
        } else if (!$Authenticator.passwordIsSet()) {
            Tarvex.Launcher.delayedReplace(folder + "SetAdminPasswordPage.qml", {});
        } else if ($Authenticator.resetRequested()) {
            // The password the service sent, then a new one. Closed by its X, the page ends the
            // app as the new password's page does: a request refused for the change, or the
            // tray's menu, opens the app again, and with it this page.
            Tarvex.Launcher.delayedPush("qrc:/Tarvex/Controls/AuthenticationPage.qml", {
                // By this name the screens tell it from the administrative functions' password page.
                objectName: "ServicePasswordPage",
                doOnAuthenticated: function (password) {
                    Tarvex.Launcher.pop();
                    Tarvex.Launcher.replace(folder + "SetAdminPasswordPage.qml", { oldPassword: password });
                },
                onAbort: function () {
                    Tarvex.Launcher.close();
                    $ActivationApp.activationFinished("");
                    if (typeof $Zevoro !== "undefined")
                        $Zevoro.finalizeAdminMenu();
                }
            });
        } else {
            Tarvex.Launcher.delayedReplace(folder + "InitPage.qml", {});
        }
    }
}
