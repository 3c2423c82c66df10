/*
 * Scans the resources once, in the constructor, for JSON manifests and keeps the parsed ones
 * sorted, so getAppList only hands out the finished list. openApp turns a signal exchange with the
 * QML side into a blocking call: it emits startOpenApp from a nested event loop and waits there
 * for openAppFinished, abort or back. readLicense returns the local file's text, or the address of
 * the terms when that file cannot be opened.
 */
#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtQml/qqml.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex {

LauncherApp::LauncherApp(const QString &resourceRoot) : QObject(nullptr)
{
    qRegisterMetaType<AppIdEnum::CODE>("AppIdEnum::CODE");
    qRegisterMetaType<QList<AppManifest>>("QList<AppManifest>");
    qmlRegisterType<AppIdEnum>("Tarvex.Enums", 1, 0, "AppIdEnum");

    readManifests(QDir(resourceRoot));
    // Manifests with equal indexes, such as those that name none, keep the order in which the scan
    // found them.
    std::stable_sort(m_apps.begin(), m_apps.end(),
                     [](const AppManifest &a, const AppManifest &b) { return a.index < b.index; });
}

LauncherApp::~LauncherApp() = default;

QString LauncherApp::defaultLicenseAddress()
{
    const QString configured = qEnvironmentVariable("TARVEX_LICENSE_URL");
    return configured.isEmpty() ? QStringLiteral("https://example.com/tarvex/termos-e-condicoes.txt") : configured;
}

void LauncherApp::readManifests(const QDir &folder)
{
    QDirIterator files(folder.path(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        AppManifest manifest;
        try {
            const QByteArray text = file.readAll();
            manifest = nlohmann::json::parse(text.constBegin(), text.constEnd()).get<AppManifest>();
        } catch (const std::exception &) {
            continue; // not a manifest (no "id", another JSON resource)
        }
        // A manifest at ":/Apps/X/app.json" gives "qrc:/Apps/X", so its location "Main.qml"
        // becomes "qrc:/Apps/X/Main.qml".
        const QString folderUrl = QStringLiteral("qrc%1").arg(QFileInfo(path).path());
        manifest.location = QStringLiteral("%1/%2").arg(folderUrl, manifest.location);
        // An empty zevoroLocation stays empty; with the folder put before it, it could no longer
        // be told from a set one.
        if (!manifest.zevoroLocation.isEmpty())
            manifest.zevoroLocation = QStringLiteral("%1/%2").arg(folderUrl, manifest.zevoroLocation);
        m_apps.append(manifest);
    }
}

QList<AppManifest> LauncherApp::getAppList() const
{
    return m_apps;
}

bool LauncherApp::openApp(AppIdEnum::CODE appId, const QVariantMap &parameters) const
{
    bool result = true;
    QEventLoop loop;
    const auto finished = connect(this, &LauncherApp::openAppFinished, &loop, &QEventLoop::quit);
    // The lambdas write to this call's locals, so they are tied to the loop and disconnected
    // before the return.
    const auto aborted = connect(this, &LauncherApp::abort, &loop, [&] {
        result = false;
        loop.quit();
    });
    const auto wentBack = connect(this, &LauncherApp::back, &loop, [&] {
        result = false;
        loop.quit();
    });
    // Posted, so that the connections above exist before the QML side can answer.
    QTimer::singleShot(0, &loop, [this, appId, parameters] { emit startOpenApp(appId, parameters); });
    loop.exec();
    disconnect(finished);
    disconnect(aborted);
    disconnect(wentBack);
    return result;
}

bool LauncherApp::openApp(AppIdEnum::CODE appId) const
{
    return openApp(appId, {});
}

QString LauncherApp::readLicense() const
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/Licenses/license.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return defaultLicenseAddress();
    QByteArray content = file.readAll();
    // The text ends at the first NUL byte: "abc", NUL, "xyz" gives "abc" plus the newline added
    // below.
    const qsizetype nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    return QString::fromUtf8(content) + QLatin1Char('\n');
}

} // namespace tarvex
