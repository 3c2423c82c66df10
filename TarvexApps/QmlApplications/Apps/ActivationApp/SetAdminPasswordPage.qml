import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The administrator password of a new activation, or the one the service asked to change.
Tarvex.ChangePasswordPage {
    id: page

    readonly property string folder: "qrc:/QmlApplications/Apps/ActivationApp/"

    // By this name the screens tell that the password is being asked already.
    objectName: "SetAdminPasswordPage"
    popEnabled: false
    abortEnabled: isZevoro
    onAbort: function () {
        Tarvex.Launcher.close();
        $ActivationApp.activationFinished("");
        if (isZevoro)
            $Zevoro.finalizeAdminMenu();
    }
    doOnPasswordReseted: function () {
        if (isZevoro)
            Tarvex.Launcher.push(folder + "TestTransactionPage.qml", {});
        else
            Tarvex.Launcher.replace(folder + "ActivationFinishedPage.qml", {});
    }
}
