#include "QmlTestSetup.h"

#include "HostStubs.h"
#include "Mocks.h"
#include "QmlTestHost.h"

#include "DeviceModules/DeviceEnums.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqml.h>

namespace tarvex::qmltest {

QmlTestSetup::QmlTestSetup(QObject *parent) : QObject(parent)
{
}

QString QmlTestSetup::importFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TARVEX_QML_IMPORT_DIR");
    // A variable that is set but empty counts as unset, so the build's folder is used.
    return fromEnvironment.isEmpty() ? QStringLiteral(TARVEX_QML_BUILD_IMPORT_DIR) : fromEnvironment;
}

void QmlTestSetup::applicationAvailable()
{
    // The program draws its controls in the kit's style; Qt finds a style by its module name.
    QQuickStyle::setStyle(QStringLiteral("Velmora"));
    registerHostModules();
}

void QmlTestSetup::registerHostModules()
{
    qmlRegisterUncreatableType<AppIdEnumStub>(kEnumsModule, 1, 0, "AppIdEnum", QStringLiteral("an enumeration"));
    registerSharedEnums();
    registerLauncherAppMock();
    qmlRegisterModule("TarvexComponents", 1, 0);
}

void QmlTestSetup::registerSharedEnums()
{
    registerDeviceEnums();
    qmlRegisterType<CardBrandEnum>(kEnumsModule, 1, 0, "CardBrandEnum");
}

void QmlTestSetup::registerLauncherAppMock()
{
    qmlRegisterSingletonType<MockLauncherApp>("Tarvex.Apps", 1, 0, "LauncherApp",
                                              [](QQmlEngine *engine, QJSEngine *) -> QObject * {
        auto *app = new MockLauncherApp;
        app->setProperty("appList", MockLauncherApp::appsFromFolder(qEnvironmentVariable("TARVEX_QML_TEST_DIR")));
        // An engine without a host still gets its launcher; it is just not adopted. The engine
        // owns the returned object.
        if (QmlTestHost *host = QmlTestHost::forEngine(engine))
            host->adoptLauncherApp(app);
        return app;
    });
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(importFolder());
    new QmlTestHost(engine);
}

} // namespace tarvex::qmltest
