/*
 * Ties three repositories to one process-wide database path and runs the operations that concern
 * the whole database. A new unit takes the path under a mutex and creates the repositories it was
 * not given. updateDataBase compares the stored version with the script names and hands the due
 * scripts to the script runner; resetDatabase and expurgeTransactions both rely on deleteSettled,
 * which also reports how many unsettled rows it kept. A path set by hand must be set before the
 * units that should use it are made.
 */
#include "TarvexPersistence/Model/UnitOfWork.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/UpdateScriptRunner.h"

#include <QDebug>
#include <QDir>
#include <QQueue>
#include <QVersionNumber>

#include <algorithm>
#include <mutex>

namespace tarvex {

namespace {

// Must match the key under which UpdateScriptRunner.cpp records each script, or applied scripts
// would count as due again.
const QString VersionKey = QStringLiteral("libraryVersion");
const QString ExecutionCounterKey = QStringLiteral("executionCounter");

std::mutex pathMutex;
QString databasePath; // the process's database file; empty until the first unit of work

QString pathForNewUnit()
{
    std::lock_guard lock(pathMutex);
    // The default is worked out once and kept, so a later change of the folder setting has no
    // effect here. Setting an empty path makes the next unit work it out again.
    if (databasePath.isEmpty())
        databasePath = AppSettings::getDbDirPath() + QStringLiteral("/tarvex.db");
    return databasePath;
}

// "1.4.0-extra.sql" gives 1.4.0. A name that does not start with a number gives a null version,
// which sorts before the others.
QVersionNumber versionOfScript(const QString &fileName)
{
    QString version = fileName;
    version.remove(QStringLiteral(".sql"));
    return QVersionNumber::fromString(version);
}

} // namespace

UnitOfWork::UnitOfWork(std::shared_ptr<ConfigRepository> configRepository,
                       std::shared_ptr<StatisticsRepository> statisticsRepository,
                       std::shared_ptr<TransactionRepository> transactionRepository) noexcept
    : m_configRepository(std::move(configRepository)),
      m_statisticsRepository(std::move(statisticsRepository)),
      m_transactionRepository(std::move(transactionRepository))
{
    try {
        const QString path = pathForNewUnit();
        if (!m_configRepository)
            m_configRepository = std::make_shared<ConfigRepository>(path);
        if (!m_statisticsRepository)
            m_statisticsRepository = std::make_shared<StatisticsRepository>(path);
        if (!m_transactionRepository)
            m_transactionRepository = std::make_shared<TransactionRepository>(path);
    } catch (const std::exception &error) {
        qCritical().noquote() << "The database repositories could not be created:" << error.what();
    }
}

UnitOfWork::~UnitOfWork()
{
    // Only this unit's shares are released; a repository lives on while a copy of the unit or a
    // caller holds it.
    m_transactionRepository.reset();
    m_statisticsRepository.reset();
    m_configRepository.reset();
}

void UnitOfWork::setDbPath(const QString &path)
{
    std::lock_guard lock(pathMutex);
    databasePath = path;
}

QString UnitOfWork::dbPath()
{
    std::lock_guard lock(pathMutex);
    return databasePath;
}

int UnitOfWork::updateDataBase(const QString &scriptsFolder, const QString &version) const noexcept
{
    try {
        const QVersionNumber stored = QVersionNumber::fromString(m_configRepository->value(VersionKey, QString()));
        const QVersionNumber wanted = QVersionNumber::fromString(version);

        QStringList scripts = QDir(scriptsFolder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        // A null version means that no usable version is stored, and then every script is due.
        if (!stored.isNull()) {
            scripts.removeIf([&stored](const QString &name) { return versionOfScript(name) <= stored; });
        }
        // A schema step may come after the version it ships with: it still applies, once.
        if (scripts.isEmpty() && stored >= wanted)
            return 0;
        // Name order puts "1.10.0.sql" before "1.9.0.sql"; comparing the parsed numbers runs 1.9.0
        // first. Scripts of equal version keep their name order.
        std::stable_sort(scripts.begin(), scripts.end(), [](const QString &a, const QString &b) {
            return versionOfScript(a) < versionOfScript(b);
        });

        QQueue<QString> queue;
        for (const QString &name : std::as_const(scripts))
            queue.enqueue(name);
        // The path comes from the repository, which keeps its own file even if setDbPath was
        // called since. The runner writes the version with its own SQL, past the repository, so
        // the cached value is dropped afterwards.
        const int applied = runUpdateScripts(m_configRepository->databasePath(), scriptsFolder, queue);
        // The runner records each applied script's version itself.
        ConfigRepository::forgetCached(VersionKey);
        // If the third of three scripts fails, the second one's version stays recorded and the
        // next call starts at the third.
        if (applied == scripts.size()) {
            // The newest script applied stays recorded when it is newer than the version asked
            // for, so that it is not applied again at every start.
            const QVersionNumber newest = scripts.isEmpty() ? stored : versionOfScript(scripts.constLast());
            m_configRepository->setValue(VersionKey, std::max(wanted, newest).toString());
        }
        else
            qCritical().noquote() << "The database schema stays below version" << version
                                  << "until the failed update script applies.";
        return applied;
    } catch (const std::exception &error) {
        qCritical().noquote() << "Schema update failed:" << error.what();
        return 0;
    }
}

void UnitOfWork::resetDatabase() noexcept
{
    try {
        // Read first, because the last step recreates the configuration table and puts the counter
        // back from this copy.
        const QString counter = m_configRepository->value(ExecutionCounterKey, QString());

        // The transactions table is emptied rather than dropped: the rows that still stand for
        // money owed stay, whatever the wipe is for.
        qsizetype unsettled = 0;
        if (!m_transactionRepository->deleteSettled(std::nullopt, unsettled))
            qCritical().noquote() << "Database reset: the settled transactions could not be deleted";
        m_transactionRepository->createTable();
        if (unsettled > 0)
            qWarning().noquote() << "Database reset kept" << unsettled
                                 << "unsettled transactions; they are settled with the gateway later";

        m_statisticsRepository->dropTable();
        m_statisticsRepository->createTable();
        m_configRepository->recreateTable(ExecutionCounterKey, counter);
    } catch (const std::exception &error) {
        qCritical().noquote() << "Database reset failed:" << error.what();
    }
}

bool UnitOfWork::expurgeTransactions(quint8 days) const noexcept
{
    return expurgeTransactions(days, QDate::currentDate());
}

bool UnitOfWork::expurgeTransactions(quint8 days, const QDate &today) const noexcept
{
    try {
        // With 10 July as today and 30 days, the range runs from 10 July a year earlier to 10
        // June.
        const QDate yearAgo = today.addYears(-1);
        const QDate daysAgo = today.addDays(-static_cast<qint64>(days));
        qsizetype unsettled = 0;
        const bool deleted = m_transactionRepository->deleteSettled(
            std::make_pair(std::min(yearAgo, daysAgo), std::max(yearAgo, daysAgo)), unsettled);
        if (unsettled > 0)
            qWarning().noquote() << "Purge of old transactions kept" << unsettled << "unsettled transactions";
        return deleted;
    } catch (const std::exception &) {
        return false;
    }
}

bool UnitOfWork::backupDatabase()
{
    // dbPath() does not work out the default, so a path must have been set or a unit made before.
    return DatabaseAccessManager::instance().refreshSafetyCopy(dbPath());
}

} // namespace tarvex
