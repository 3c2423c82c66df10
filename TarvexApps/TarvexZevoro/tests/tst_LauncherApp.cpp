// The launcher's back end over the program's manifests and the tests' own: which files count as
// manifests, their order and locations, `openApp` waiting for the QML side, and the terms text.

#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;

namespace {

// Checks how LauncherApp turns JSON resources into an ordered list of manifests, how openApp
// reports the answer of the QML side, and where the terms text comes from. The manifest tests
// parse single objects first, then read lists from the program's resources and from a small
// fixture folder. The openApp test plays the QML side itself by answering the startOpenApp signal.
// The licence test works on a real folder beside the test executable, which it clears before and
// after.
QStringList names(const QList<AppManifest> &apps)
{
    QStringList list;
    for (const auto &app : apps)
        list << app.name;
    return list;
}

// The pointer leads into the caller's list, so it holds only while that list lives unchanged. The
// first match wins; an absent name gives null, hence the ASSERT_TRUE before each use.
const AppManifest *find(const QList<AppManifest> &apps, const QString &name)
{
    for (const auto &app : apps) {
        if (app.name == name)
            return &app;
    }
    return nullptr;
}

TEST(LauncherAppManifests, ReadsDefaultsAndRequiresIdAndName)
{
    const auto manifest = nlohmann::json::parse(R"({"id": 4, "name": "Cancelamento"})").get<AppManifest>();
    EXPECT_EQ(manifest.id, AppIdEnum::CANCELATION);
    EXPECT_TRUE(manifest.location.isEmpty());
    EXPECT_TRUE(manifest.zevoroLocation.isEmpty());
    EXPECT_FALSE(manifest.needAuthentication);
    EXPECT_FALSE(manifest.needNetwork);
    EXPECT_TRUE(manifest.showInMenu);
    EXPECT_FALSE(manifest.zevoroOnly);
    // The largest 32-bit int stands for a missing index, which puts such a manifest behind those
    // with a smaller one.
    EXPECT_EQ(manifest.index, 2147483647);
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"name": "x"})").get<AppManifest>());
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"id": 1})").get<AppManifest>());
    // An "id" that is no number (another kind of JSON resource) is no manifest either.
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"id": "m-42", "name": "Loja"})").get<AppManifest>());
}

TEST(LauncherAppManifests, ProgramManifestsInLauncherOrderWithResourceLocations)
{
    LauncherApp launcher;
    const auto apps = launcher.getAppList();
    const QStringList found = names(apps);
    for (const char *name : {"Launcher", "Ativação", "Configurações", "Reimpressão"})
        EXPECT_TRUE(found.contains(QString::fromUtf8(name))) << name;
    // Compares neighbours only, which is enough to prove the whole order; equal indexes are
    // allowed. On failure the joined names show the order found.
    for (int i = 1; i < apps.size(); ++i)
        EXPECT_LE(apps[i - 1].index, apps[i].index) << found.join(u',').toStdString();

    const AppManifest *home = find(apps, QStringLiteral("Launcher"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->location, QStringLiteral("qrc:/QmlApplications/Apps/LauncherApp/HomePage.qml"));
    EXPECT_EQ(home->zevoroLocation, QStringLiteral("qrc:/QmlApplications/Apps/LauncherApp/AppMenuPage.qml"));
    EXPECT_FALSE(home->showInMenu);
    const AppManifest *reprint = find(apps, QStringLiteral("Reimpressão"));
    ASSERT_TRUE(reprint);
    EXPECT_EQ(reprint->location, QStringLiteral("qrc:/View/qml/Apps/ReprintApp/ReprintApp.qml"));
    // A missing zevoroLocation stays empty; it is not completed to a folder as an empty location
    // is.
    EXPECT_TRUE(reprint->zevoroLocation.isEmpty());
    EXPECT_EQ(reprint->index, 6);
}

TEST(LauncherAppManifests, TestResourcesSkipNonManifestsAndSortMissingIndexLast)
{
    LauncherApp launcher(QStringLiteral(":/launcher-fixtures"));
    const auto apps = launcher.getAppList();
    // qpm.json (no "id") and broken.json are left out; "Sem índice" sorts last.
    EXPECT_EQ(names(apps), (QStringList{QStringLiteral("Primeiro"), QStringLiteral("Segundo A"),
                                        QStringLiteral("Segundo B"), QStringLiteral("Sem índice")}));
    EXPECT_EQ(apps.front().location, QStringLiteral("qrc:/launcher-fixtures/one/First.qml"));
    // An empty location names the folder.
    EXPECT_EQ(apps.back().location, QStringLiteral("qrc:/launcher-fixtures/two/"));
}

TEST(LauncherAppOpen, WaitsForTheQmlSideAndTellsOpenedFromGivenUp)
{
    LauncherApp launcher(QStringLiteral(":/launcher-fixtures"));
    struct Case { const char *answer; bool opened; };
    for (const Case c : {Case{"openAppFinished", true}, Case{"back", false}, Case{"abort", false}}) {
        QList<QPair<int, QVariantMap>> asked;
        const auto connection = QObject::connect(&launcher, &LauncherApp::startOpenApp, &launcher,
                                                 [&](AppIdEnum::CODE id, const QVariantMap &parameters) {
            asked.append({int(id), parameters});
            // A QByteArray makes the comparisons below go by content; with plain char pointers
            // they would compare addresses.
            const QByteArray answer = c.answer;
            // The zero timer answers from the event loop, after this slot has returned, so the
            // signal arrives while openApp is already waiting.
            QTimer::singleShot(0, &launcher, [&launcher, answer] {
                if (answer == "openAppFinished")
                    emit launcher.openAppFinished();
                else if (answer == "back")
                    emit launcher.back();
                else
                    emit launcher.abort();
            });
        });
        EXPECT_EQ(launcher.openApp(AppIdEnum::SYSTEM_INFORMATION, {{QStringLiteral("x"), 1}}), c.opened) << c.answer;
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.front().first, int(AppIdEnum::SYSTEM_INFORMATION));
        EXPECT_EQ(asked.front().second.value(QStringLiteral("x")).toInt(), 1);
        // The slot refers to this round's asked and c, so it must be gone before the next round
        // connects its own.
        QObject::disconnect(connection);
    }
}

TEST(LauncherAppLicense, ReadsTheProgramsCopyEndingWithALineFeedElseTheAddress)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Licenses");
    // A copy left by an earlier run would defeat the first check, which needs the file to be
    // absent.
    QDir(folder).removeRecursively();
    LauncherApp launcher(QStringLiteral(":/launcher-fixtures"));
    EXPECT_EQ(launcher.readLicense(), LauncherApp::defaultLicenseAddress());
    EXPECT_TRUE(LauncherApp::defaultLicenseAddress().startsWith(QStringLiteral("https://example.com/")));

    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/license.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text stops at the NUL byte, so "lixo" is dropped, and the missing final line feed is
    // added.
    file.write(QByteArray("Termos de uso\nVersão 2") + '\0' + "lixo");
    file.close();
    EXPECT_EQ(launcher.readLicense(), QStringLiteral("Termos de uso\nVersão 2\n"));
    QDir(folder).removeRecursively();
}

} // namespace
