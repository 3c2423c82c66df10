// The manifests the program carries, as the launcher collects them, and the reader's refusals.

#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;

TEST(AppManifestReader, AcceptsANullNameAndRefusesWrongTypes)
{
    const auto unnamed = nlohmann::json::parse(R"({"id": 10, "name": null})").get<AppManifest>();
    EXPECT_EQ(unnamed.id, AppIdEnum::SYSTEM_INFORMATION);
    EXPECT_TRUE(unnamed.name.isEmpty());

    for (const char *text : {
             R"([{"id": 1, "name": "x"}])",                            // not an object
             R"("manifest")",                                            // not an object
             R"({"id": 1, "name": 5})",                                  // a name that is no text
             R"({"id": 1, "name": "x", "needNetwork": "true"})",         // a boolean written as text
             R"({"id": 1, "name": "x", "showInMenu": 1})",               // a boolean written as a number
             R"({"id": 1, "name": "x", "zevoroOnly": null})",            // a boolean that is null
             R"({"id": 1, "name": "x", "location": false})",             // a location that is no text
             R"({"id": 1, "name": "x", "index": "3"})",                  // an index that is no number
         }) {
        EXPECT_ANY_THROW(nlohmann::json::parse(text).get<AppManifest>()) << text;
    }
}

TEST(AppManifestResources, TheProgramsEightAppsAsTheLauncherCollectsThem)
{
    struct Row
    {
        AppIdEnum::CODE id;
        const char *name;
        const char *location;
        const char *zevoroLocation;
        bool needAuthentication;
        bool needNetwork;
        bool showInMenu;
        bool zevoroOnly;
        qint64 index;
    };
    const Row rows[] = {
        {AppIdEnum::LAUNCHER, "Launcher", "qrc:/QmlApplications/Apps/LauncherApp/HomePage.qml",
         "qrc:/QmlApplications/Apps/LauncherApp/AppMenuPage.qml", false, false, false, false, 98},
        {AppIdEnum::ACTIVATION, "Ativação", "qrc:/QmlApplications/Apps/ActivationApp/ActivationApp.qml", "", false,
         false, false, false, 98},
        {AppIdEnum::AUTHORIZATION, "Venda", "qrc:/QmlApplications/Apps/PaymentApp/PaymentApp.qml", "", false, true,
         false, false, 1},
        {AppIdEnum::CANCELATION, "Cancelamento", "qrc:/QmlApplications/Apps/CancelationApp/CancelationApp.qml", "",
         true, true, true, false, 3},
        {AppIdEnum::REPRINT, "Reimpressão", "qrc:/View/qml/Apps/ReprintApp/ReprintApp.qml", "", false, false, true,
         false, 6},
        {AppIdEnum::CONFIGURATION, "Configurações", "qrc:/View/qml/Apps/ConfigurationsApp/ConfigurationsApp.qml", "",
         false, false, true, false, 99},
        {AppIdEnum::PENDING_TRANSACTIONS, "Transações Pendentes",
         "qrc:/QmlApplications/Apps/PendingChargesApp/PendingChargesApp.qml", "", false, false, true, false, 10},
        // No page of the normal interface: its location is the folder alone.
        {AppIdEnum::SYSTEM_INFORMATION, "Informações do sistema", "qrc:/QmlApplications/Apps/SystemInformationApp/",
         "qrc:/QmlApplications/Apps/SystemInformationApp/SystemInformationPage.qml", false, false, true, true, 99},
    };

    LauncherApp launcher;
    // The test program carries manifests of its own under ":/launcher-fixtures".
    QList<AppManifest> apps = launcher.getAppList();
    apps.removeIf([](const AppManifest &app) { return app.location.startsWith(QLatin1String("qrc:/launcher-fixtures/")); });
    ASSERT_EQ(apps.size(), qsizetype(std::size(rows)));
    for (int i = 1; i < apps.size(); ++i)
        EXPECT_LE(apps[i - 1].index, apps[i].index);
    for (const Row &row : rows) {
        const auto found = std::find_if(apps.begin(), apps.end(), [&](const AppManifest &app) { return app.id == row.id; });
        ASSERT_NE(found, apps.end()) << row.name;
        EXPECT_EQ(found->name, QString::fromUtf8(row.name));
        EXPECT_EQ(found->location, QString::fromUtf8(row.location)) << row.name;
        EXPECT_EQ(found->zevoroLocation, QString::fromUtf8(row.zevoroLocation)) << row.name;
        EXPECT_EQ(found->needAuthentication, row.needAuthentication) << row.name;
        EXPECT_EQ(found->needNetwork, row.needNetwork) << row.name;
        EXPECT_EQ(found->showInMenu, row.showInMenu) << row.name;
        EXPECT_EQ(found->zevoroOnly, row.zevoroOnly) << row.name;
        EXPECT_EQ(found->index, row.index) << row.name;
    }
    // The dependency list of the QML folder is a resource too, and no manifest.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/View/qml/qpm.json")));
}
