#pragma once

#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>

namespace tarvex {

class SqlDriverProvider;

// Why one driver could not hand out a verified connection.
class TARVEXPERSISTENCE_EXPORT DatabaseOpenError : public std::runtime_error
{
public:
    enum class Kind {
        Damaged,       // SQLite itself says the file is not a sound database
        Unavailable,   // busy, locked, unreadable, not openable: nothing is known about the content
        DriverMissing, // the driver is not installed
    };

    DatabaseOpenError(Kind kind, const std::string &what);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The one place where connections to the local database file are opened. Each thread has one
// registered connection, named after the thread; every hand-out is proven with SQLite's integrity
// check. A file that SQLite reports as damaged is moved aside (never deleted) and replaced by the
// safety copy, or by a new empty database; a file that is merely busy or cannot be opened is
// retried and then reported through a connection that is not open, and left as it is.
class TARVEXPERSISTENCE_EXPORT DatabaseAccessManager
{
public:
    static DatabaseAccessManager &instance();

    // The calling thread's connection to `path`, open when anything worked. `schemaChange` is
    // true only for creating and dropping tables; only when it is false is a zero-byte file
    // taken as damaged. Never throws.
    QSqlDatabase openConnection(const QString &path, bool schemaChange) const;
    // Closes the named connection; it stays registered for the thread's next call.
    void closeConnection(const QString &connectionName) const;

    // Register, open and verify one driver's connection; throw DatabaseOpenError on failure.
    QSqlDatabase openCipherConnection(const QString &path, const QString &connectionName) const;
    QSqlDatabase openSqliteConnection(const QString &path, const QString &connectionName) const;

    // Replaces the safety copy with a consistent snapshot of the sound database at `path`. The
    // snapshot is written under a temporary name and renamed over the old copy, so a crash leaves
    // either the old copy or the new one, never a partial file. Returns false (and keeps the old
    // copy) when the database cannot be opened and verified or the snapshot fails.
    bool refreshSafetyCopy(const QString &path) const;

    static QString connectionNameForCurrentThread();
    static QString safetyCopyPath(const QString &path);
    // The password of the encrypted connection: the environment variable TARVEX_DB_PASSWORD when
    // set, else the value every installation shares with its service program.
    static QString databasePassword();

    // Seams for the platform and for tests. Each setter affects later calls of every thread.
    // The provider is asked once whether the encrypted driver exists; without it every file is
    // opened with the plain driver at once, and one info line says so.
    void setDriverProvider(std::shared_ptr<const SqlDriverProvider> provider);
    // How the manager waits: between dropping and reopening a registered connection (500 ms each
    // time, so the file handles are really gone on every platform; a thread's first connection
    // has nothing to let go of and does not wait) and between retries of a busy file.
    void setSleepFunction(std::function<void(int milliseconds)> sleep);
    // How long SQLite itself waits for a lock before answering "busy"; negative keeps Qt's default.
    void setBusyTimeout(int milliseconds);
    // How often a busy or unopenable file is tried before the failure is reported.
    void setRetryPolicy(int attempts, int delayMilliseconds);
    void resetToDefaults();

private:
    DatabaseAccessManager();

    enum class Outcome { Opened, Damaged, Unavailable, NoDriver };
    struct Settings;

    Settings settings() const;
    // Whether the provider serves the encrypted driver, asked of it once.
    bool cipherDriverAvailable() const;
    Outcome tryDrivers(const QString &path, const QString &name, QSqlDatabase *db) const;
    Outcome tryDriversWithRetries(const QString &path, const QString &name, QSqlDatabase *db) const;
    QSqlDatabase openDriver(const QString &wanted, const QString &path, const QString &name,
                            const char *where, const char *corruptionText) const;
    void dropConnection(const QString &name) const;
    void sleep(int milliseconds) const;
    std::optional<QSqlDatabase> settle(Outcome outcome, const QSqlDatabase &db, const QString &path,
                                       const QString &name) const;
    QSqlDatabase recover(const QString &path, const QString &name) const;
    QSqlDatabase notOpen(const QString &name) const;

    mutable std::mutex m_settingsMutex;
    std::shared_ptr<const SqlDriverProvider> m_provider;
    mutable std::optional<bool> m_cipherAvailable;
    std::function<void(int)> m_sleep;
    int m_busyTimeout = -1;
    int m_attempts = 3;
    int m_retryDelay = 500;

    // Every repair of the file in this process (moving aside, restoring, creating anew) and the
    // refresh of the safety copy hold it exclusively; opening and verifying a connection holds it
    // shared, so no thread opens (and thereby creates) the file while another one replaces it.
    mutable std::shared_mutex m_recoveryMutex;
};

// One operation's use of the thread's connection: opens it on construction and, on destruction,
// releases the handle and closes the connection by name. Declare statements after it, so they are
// gone before it closes the connection.
class TARVEXPERSISTENCE_EXPORT ScopedConnection
{
public:
    ScopedConnection(const QString &path, bool schemaChange);
    ~ScopedConnection();
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

    QSqlDatabase &database() { return m_db; }
    bool isOpen() const { return m_db.isOpen(); }
    const QString &name() const { return m_name; }

private:
    QSqlDatabase m_db;
    QString m_name;
};

} // namespace tarvex
