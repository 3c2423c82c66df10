#pragma once

// A home of its own for each start of the main program: program folders, temporary folder
// (where the single-instance lock lies) and settings.

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace stationtest {

struct StationHome
{
    QTemporaryDir root;

    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString temp() const { return root.filePath(QStringLiteral("tmp")); }
    QString lockFile() const { return temp() + QStringLiteral("/TefStation.lock"); }

    StationHome()
    {
        QDir().mkpath(home());
        QDir().mkpath(temp());
        QDir().mkpath(root.filePath(QStringLiteral("config")));
        QDir().mkpath(root.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The environment of a child started here: nothing of the test's own servers or folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"TARVEX_SIMULATED", "TARVEX_TLS_PROBE_HOST", "TARVEX_CA_BUNDLE",
                                 "GPRS_API_GATEWAY_URL", "GPRS_API_TMS_URL", "QML_IMPORT_PATH", "TARVEX_RETRY_DELAY_MS",
                                 "TARVEX_TEST_SCREENS", "TARVEX_TEST_CARD_READ_HOLD", "TARVEX_TEST_TEST_SALE_UNDO_HOLD",
                                 "TARVEX_TEST_SETTLEMENT_MS", "TARVEX_TEST_START_HOLD", "TARVEX_TEST_DAILY_RESTART"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TARVEX_HOME"), home());
        env.insert(QStringLiteral("TMPDIR"), temp());
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
};

} // namespace stationtest
