import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// The terminal's administrative settings. Each entry says which gates it passes (password,
// network); the launcher applies them when the entry opens.
Tarvex.ListOptionsPage {
    id: page

    readonly property var entries: [
        { name: qsTr("Venda"), page: "qrc:/QmlApplications/Apps/ConfigurationsApp/TransactionalConfigurationPage.qml" },
        { name: qsTr("Trocar Senha"), page: "PasswordConfiguration.qml", needAuthentication: true },
        { name: qsTr("Atualizar"), page: "qrc:/QmlApplications/Apps/ConfigurationsApp/SystemUpdate.qml", needNetwork: true },
        { name: qsTr("Desativar"), page: "qrc:/QmlApplications/Apps/ConfigurationsApp/DeactivatePage.qml",
          needNetwork: true, needAuthentication: true },
        { name: qsTr("Atualizar tabelas"), page: "qrc:/QmlApplications/Apps/ConfigurationsApp/TableUpdatePage.qml",
          needNetwork: true },
        { name: qsTr("Suporte"), page: "qrc:/QmlApplications/Apps/SupportApp/SupportPage.qml", needAuthentication: true }
    ]

    title: qsTr("Configurações")
    abortEnabled: true
    onAbort: function () {
        if (typeof $Zevoro !== "undefined")
            $Zevoro.finalizeAdminMenu();
        Tarvex.Launcher.close();
    }
    model: entries

    onOptionSelected: function (index, item) {
        var entry = entries[index];
        var parameters = {};
        for (var key in entry)
            parameters[key] = entry[key];
        // With no administrator password yet there is none to type: the change sets the first one.
        if (entry.page === "PasswordConfiguration.qml" && typeof $Authenticator !== "undefined"
                && !$Authenticator.passwordIsSet())
            parameters.needAuthentication = false;
        Tarvex.Launcher.openPage(Qt.resolvedUrl(entry.page), parameters);
    }
}
