#pragma once

#include "QmlApplications/Apps/LauncherApp/AppIdEnum.h"
#include "QmlApplications/Apps/LauncherApp/AppManifest.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QDir>
#include <QList>
#include <QObject>
#include <QVariantMap>

namespace tarvex {

// The native side of the QML launcher: the applications found in the program's resources, in the
// launcher's order, the terms text, and `openApp` for callers outside the QML, which waits until
// the QML side has opened the app or the user gave up.
class TARVEXZEVORO_EXPORT LauncherApp : public QObject
{
    Q_OBJECT

public:
    // Reads every manifest under `resourceRoot` (the whole resource tree by default).
    explicit LauncherApp(const QString &resourceRoot = QStringLiteral(":/"));
    ~LauncherApp() override;

    // Where the terms text is when the program has no copy of its own. A setting of the
    // deployment; the default names the project's placeholder address.
    static QString defaultLicenseAddress();

public slots:
    virtual QList<tarvex::AppManifest> getAppList() const;
    // True when the app was opened, false when the user aborted or went back.
    virtual bool openApp(tarvex::AppIdEnum::CODE appId, const QVariantMap &parameters) const;
    bool openApp(tarvex::AppIdEnum::CODE appId) const;
    QString readLicense() const;

signals:
    void appClosed(tarvex::AppIdEnum::CODE appId);
    void startOpenApp(tarvex::AppIdEnum::CODE appId, const QVariantMap &parameters) const;
    void openAppFinished();
    void closeApp();
    void openNotificationPage();
    void closeNotificationPage();
    void show();
    void hide();
    void abort();
    void back();

private:
    void readManifests(const QDir &folder);

    QList<AppManifest> m_apps;
};

} // namespace tarvex
