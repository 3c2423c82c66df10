// The runner of the user interface's screens: the shared headless set-up, with the program's own
// "TarvexComponents" module and enumerations in place of the harness's stand-ins, the real
// payment prompts as "$PPComp", and recording application objects.
#include "ZevoroQmlMocks.h"

#include "QmlTestHost.h"
#include "QmlTestSetup.h"
#include "HostStubs.h"

#include "QmlApplications/Apps/LauncherApp/AppIdEnum.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/ExitCodeEnum.h"

#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class ZevoroQmlTestSetup : public tarvex::qmltest::QmlTestSetup
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlTestSetup::qmlEngineAvailable(engine);
        engine->addImportPath(QStringLiteral("qrc:///"));
        auto *activation = new zevoroqml::MockActivationApp(engine);
        auto *payment = new zevoroqml::MockPaymentApp(engine);
        auto *cancelation = new zevoroqml::MockCancelationApp(engine);
        auto *merchant = new zevoroqml::MockMerchantSettings(engine);
        auto *ppcomp = new tarvex::PPCompCallbacks;
        ppcomp->setParent(engine);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("$ActivationApp"), activation);
        context->setContextProperty(QStringLiteral("$PaymentApp"), payment);
        context->setContextProperty(QStringLiteral("$CancelationApp"), cancelation);
        context->setContextProperty(QStringLiteral("$MerchantSettings"), merchant);
        context->setContextProperty(QStringLiteral("$PPComp"), ppcomp);
        context->setContextProperty(QStringLiteral("ZevoroHost"),
                                    new zevoroqml::ZevoroHost(activation, payment, cancelation, merchant, ppcomp, engine));
    }

protected:
    void registerHostModules() override
    {
        using namespace tarvex;
        using namespace tarvex::qmltest;
        const char *enums = "Tarvex.Enums";
        const QString why = QStringLiteral("an enumeration");
        qmlRegisterType<AppIdEnum>(enums, 1, 0, "AppIdEnum");
        qmlRegisterUncreatableType<PrinterStatusEnumStub>(enums, 1, 0, "PrinterStatusEnum", why);
        qmlRegisterUncreatableType<PowerStatusStub>(enums, 1, 0, "PowerStatus", why);
        qmlRegisterUncreatableType<GprsStatusStub>(enums, 1, 0, "GprsStatus", why);
        qmlRegisterUncreatableType<WifiStatusStub>(enums, 1, 0, "WifiStatus", why);
        qmlRegisterType<CardBrandEnum>(enums, 1, 0, "CardBrandEnum");
        qmlRegisterType<GetClearDataMessageIndex>(enums, 1, 0, "GetClearDataMessageCode");
        qmlRegisterUncreatableType<ExitCodeEnum>(enums, 1, 0, "ExitCode", QStringLiteral("ExitCode is not creatable!"));
        PPCompCallbacks registersItsEnumerations;

        qmlRegisterSingletonType<MockLauncherApp>("Tarvex.Apps", 1, 0, "LauncherApp",
                                                  [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            auto *app = new MockLauncherApp;
            app->setProperty("appList", MockLauncherApp::appsFromFolder(qEnvironmentVariable("TARVEX_QML_TEST_DIR")));
            if (QmlTestHost *host = QmlTestHost::forEngine(engine))
                host->adoptLauncherApp(app);
            return app;
        });
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(TarvexZevoroQml, ZevoroQmlTestSetup)

#include "ZevoroQmlTestMain.moc"
