#pragma once

#include <QObject>

class QQmlEngine;

namespace tarvex::qmltest {

// The set-up object of a Qt Quick Test runner (QUICK_TEST_MAIN_WITH_SETUP): selects the kit's
// style, adds the build's QML import folder, registers stand-ins for the modules the program
// provides ("Tarvex.Enums", "Tarvex.Apps", "TarvexComponents") and gives every engine a
// `QmlTestHost` with its recording mocks.
//
// A runner that has the program's real types overrides `registerHostModules`.
class QmlTestSetup : public QObject
{
    Q_OBJECT

public:
    explicit QmlTestSetup(QObject *parent = nullptr);

    // The folder that holds Tarvex/Controls/qmldir and the kit: TARVEX_QML_IMPORT_DIR from
    // the environment, else the build's.
    static QString importFolder();

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);

protected:
    // The module the program registers its enumerations in.
    static constexpr const char *kEnumsModule = "Tarvex.Enums";

    virtual void registerHostModules();
    // What every runner registers alike, with or without the program's own types: the device
    // layer's printer, power, network and update statuses, and the card brands.
    static void registerSharedEnums();
    // "Tarvex.Apps" LauncherApp: a recording launcher whose apps are the manifests found in
    // TARVEX_QML_TEST_DIR, adopted by the engine's QmlTestHost.
    static void registerLauncherAppMock();
};

} // namespace tarvex::qmltest
