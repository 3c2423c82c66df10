#pragma once

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/Repositories/StatisticsRepository.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QDate>
#include <QString>

#include <memory>

namespace tarvex {

// The single entry to the local database: owns the three repositories, keeps the process's
// database path, and performs the operations on the database as a whole (schema updates, wipe,
// purge of old transactions, safety copy). Every component that needs the database makes its
// own unit of work; all of them work on the same file. Copies share the repositories.
class TARVEXPERSISTENCE_EXPORT UnitOfWork
{
public:
    // Each empty pointer is replaced by a new repository on dbPath(), in the order
    // configuration, statistics, transactions (each creates its table when missing).
    explicit UnitOfWork(std::shared_ptr<ConfigRepository> configRepository = {},
                        std::shared_ptr<StatisticsRepository> statisticsRepository = {},
                        std::shared_ptr<TransactionRepository> transactionRepository = {}) noexcept;
    virtual ~UnitOfWork();
    UnitOfWork(const UnitOfWork &) = default;
    UnitOfWork &operator=(const UnitOfWork &) = default;

    std::shared_ptr<ConfigRepository> configRepository() const { return m_configRepository; }
    std::shared_ptr<StatisticsRepository> Statistics() const { return m_statisticsRepository; }
    std::shared_ptr<TransactionRepository> Transactions() const { return m_transactionRepository; }

    // The database file of the process: "<database folder>/tarvex.db" unless set here. Units of
    // work made later use the new path; existing repositories keep theirs.
    static void setDbPath(const QString &path);
    static QString dbPath();

    // Brings the schema to `version` with the scripts of `scriptsFolder` that are newer than the
    // stored "libraryVersion", oldest first (a script newer than `version` included). Only when
    // every script applied does "libraryVersion" become `version`, or the newest script's version
    // when that is newer. Returns the count of scripts applied.
    virtual int updateDataBase(const QString &scriptsFolder, const QString &version) const noexcept;
    // Wipes the three tables and recreates them empty, keeping "executionCounter" and the
    // unsettled transactions (pending, pending confirmation, pending reversal): money still owed
    // is never wiped. The configuration cache is emptied once the tables are recreated.
    virtual void resetDatabase() noexcept;
    // Deletes the transactions created from one year ago to `days` days ago, both days included,
    // except the unsettled ones.
    virtual bool expurgeTransactions(quint8 days) const noexcept;
    bool expurgeTransactions(quint8 days, const QDate &today) const noexcept;

    // Refreshes the safety copy ("<database>_initBackup") from the sound database, atomically.
    static bool backupDatabase();

private:
    std::shared_ptr<ConfigRepository> m_configRepository;
    std::shared_ptr<StatisticsRepository> m_statisticsRepository;
    std::shared_ptr<TransactionRepository> m_transactionRepository;
};

} // namespace tarvex
