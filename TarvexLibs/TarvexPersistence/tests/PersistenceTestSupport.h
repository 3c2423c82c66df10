#pragma once

// Fixtures shared by the persistence tests: a private folder per test, a database manager that
// never sleeps, and a record of the log lines.

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/SqlDriverProvider.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tarvex::test {

// The encrypted driver is "installed": Qt's plain SQLite driver serves the encrypted attempt.
class CipherStandIn : public SqlDriverProvider
{
public:
    QString driverFor(const QString &driverName) const override
    {
        return driverName == CipherDriver ? PlainDriver : SqlDriverProvider::driverFor(driverName);
    }
};

// Only the plain driver exists.
class CipherMissing : public SqlDriverProvider
{
public:
    QString driverFor(const QString &driverName) const override
    {
        return driverName == CipherDriver ? QString() : SqlDriverProvider::driverFor(driverName);
    }
};

// A private folder holding the database, a manager that never sleeps or waits for locks, and an
// empty configuration cache.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        auto &manager = DatabaseAccessManager::instance();
        manager.resetToDefaults();
        manager.setSleepFunction([this](int ms) { m_slept += ms; });
        manager.setBusyTimeout(0);
        manager.setRetryPolicy(2, 0);
        m_dbPath = m_dir.filePath(QStringLiteral("tarvex.db"));
        UnitOfWork::setDbPath(m_dbPath);
        ConfigRepository::clearCache();
    }

    void TearDown() override
    {
        closeThreadConnection();
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
    }

    static void closeThreadConnection()
    {
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Every file of the folder, by name.
    QStringList files() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList filesStartingWith(const QString &prefix) const
    {
        QStringList matching;
        for (const QString &name : files()) {
            if (name.startsWith(prefix))
                matching << name;
        }
        return matching;
    }

    static QByteArray readFile(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &file, const QByteArray &content)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // Runs statements on a connection of its own, outside the manager, as another program would.
    static bool rawExec(const QString &file, const QStringList &statements)
    {
        const QString name = QStringLiteral("raw-") + QString::number(++rawCounter());
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ok = db.open();
            for (const QString &statement : statements) {
                QSqlQuery query(db);
                ok = ok && query.exec(statement);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    static QVariantList rawColumn(const QString &file, const QString &statement)
    {
        const QString name = QStringLiteral("raw-") + QString::number(++rawCounter());
        QVariantList values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(statement)) {
                    while (query.next())
                        values << query.value(0);
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return values;
    }
    static int &rawCounter()
    {
        static int counter = 0;
        return counter;
    }

    QTemporaryDir m_dir;
    QString m_dbPath;
    std::atomic<int> m_slept{0};
};

} // namespace tarvex::test
