#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tarvex::test {

void useTestEnvironment(const QTemporaryDir &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
    // Test mode puts settings under $HOME/.qttest, which every test process of a program would
    // share; test cases run side by side, so each process gets a home of its own.
    qputenv("HOME", home.path().toUtf8());
    // The program's own folders (database, logs, certificates, customisation) default to the
    // executable's folder, which every test program in it would share: a test that reaches them
    // without choosing its own would leave files that later runs find.
    qputenv("TARVEX_HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace tarvex::test
