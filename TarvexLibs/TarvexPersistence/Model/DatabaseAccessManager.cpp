#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include "TarvexPersistence/Model/DatabaseFiles.h"
#include "TarvexPersistence/Model/SqlDriverProvider.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <optional>
#include <sstream>
#include <thread>

namespace tarvex {

namespace {

// Shared with the service program, which hands it to its local clients; an installation may
// override it with the environment variable.
const char DefaultDatabasePassword[] = "3C71E0B5A94D2E68F0B1C3A57D9E2406B8F13A5C7E8D1B2468ACE13579BDF024";
const char CipherConnectOptions[] = "QSQLITE_USE_CIPHER=chacha20";
const int DropPauseMs = 500;

// SQLite's own verdicts on the content of a file; every other failure (busy, locked, I/O,
// cannot open, ...) says nothing about the content.
const int SqliteCorrupt = 11;
const int SqliteNotADatabase = 26;

DatabaseOpenError::Kind classify(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // primary code of an extended one
    if (ok && (code == SqliteCorrupt || code == SqliteNotADatabase))
        return DatabaseOpenError::Kind::Damaged;
    return DatabaseOpenError::Kind::Unavailable;
}

enum class Verdict { Sound, Damaged, Unavailable };

// "PRAGMA integrity_check;" on an open connection: sound when its first row reads "ok" or there
// is no row; damaged when it answers anything else or SQLite refuses the file as corrupt.
Verdict checkIntegrity(const QSqlDatabase &db, QString *detail)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA integrity_check;"))) {
        *detail = query.lastError().text();
        return classify(query.lastError()) == DatabaseOpenError::Kind::Damaged ? Verdict::Damaged
                                                                              : Verdict::Unavailable;
    }
    if (query.next()) {
        *detail = query.value(0).toString();
        return *detail == QLatin1String("ok") ? Verdict::Sound : Verdict::Damaged;
    }
    if (query.lastError().isValid()) {
        *detail = query.lastError().text();
        return classify(query.lastError()) == DatabaseOpenError::Kind::Damaged ? Verdict::Damaged
                                                                              : Verdict::Unavailable;
    }
    return Verdict::Sound;
}

// Whether this thread registered the connection that carries its name. Thread ids are reused: a
// connection left registered by a finished thread must be forgotten, never fetched, since Qt
// refuses to hand a connection to another thread.
thread_local bool threadOwnsConnection = false;

void forgetStaleConnection(const QString &name)
{
    if (!threadOwnsConnection && QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

bool isZeroByteFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() == 0;
}

} // namespace

DatabaseOpenError::DatabaseOpenError(Kind kind, const std::string &what)
    : std::runtime_error(what), m_kind(kind)
{
}

struct DatabaseAccessManager::Settings
{
    std::shared_ptr<const SqlDriverProvider> provider;
    std::function<void(int)> sleep;
    int busyTimeout;
    int attempts;
    int retryDelay;
};

DatabaseAccessManager::DatabaseAccessManager()
{
    resetToDefaults();
}

DatabaseAccessManager &DatabaseAccessManager::instance()
{
    static DatabaseAccessManager manager;
    return manager;
}

void DatabaseAccessManager::setDriverProvider(std::shared_ptr<const SqlDriverProvider> provider)
{
    std::lock_guard lock(m_settingsMutex);
    m_provider = provider ? std::move(provider) : std::make_shared<SqlDriverProvider>();
    m_cipherAvailable.reset();
}

bool DatabaseAccessManager::cipherDriverAvailable() const
{
    bool available = false;
    {
        std::lock_guard lock(m_settingsMutex);
        if (m_cipherAvailable)
            return *m_cipherAvailable;
        available = !m_provider->driverFor(SqlDriverProvider::CipherDriver).isEmpty();
        m_cipherAvailable = available;
    }
    if (!available)
        qInfo().noquote() << "The encrypting SQLite driver is not installed: the database is plain SQLite.";
    return available;
}

void DatabaseAccessManager::setSleepFunction(std::function<void(int)> sleep)
{
    std::lock_guard lock(m_settingsMutex);
    m_sleep = sleep ? std::move(sleep) : [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
}

void DatabaseAccessManager::setBusyTimeout(int milliseconds)
{
    std::lock_guard lock(m_settingsMutex);
    m_busyTimeout = milliseconds;
}

void DatabaseAccessManager::setRetryPolicy(int attempts, int delayMilliseconds)
{
    std::lock_guard lock(m_settingsMutex);
    m_attempts = qMax(1, attempts);
    m_retryDelay = qMax(0, delayMilliseconds);
}

void DatabaseAccessManager::resetToDefaults()
{
    setDriverProvider(nullptr);
    setSleepFunction(nullptr);
    setBusyTimeout(-1);
    setRetryPolicy(3, 500);
}

DatabaseAccessManager::Settings DatabaseAccessManager::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return {m_provider, m_sleep, m_busyTimeout, m_attempts, m_retryDelay};
}

void DatabaseAccessManager::sleep(int milliseconds) const
{
    settings().sleep(milliseconds);
}

QString DatabaseAccessManager::connectionNameForCurrentThread()
{
    std::ostringstream stream;
    stream << std::this_thread::get_id();
    return QString::fromStdString(stream.str());
}

QString DatabaseAccessManager::safetyCopyPath(const QString &path)
{
    return path + QStringLiteral("_initBackup");
}

QString DatabaseAccessManager::databasePassword()
{
    const QString configured = qEnvironmentVariable("TARVEX_DB_PASSWORD");
    return configured.isEmpty() ? QString::fromLatin1(DefaultDatabasePassword) : configured;
}

QSqlDatabase DatabaseAccessManager::openDriver(const QString &wanted, const QString &path,
                                               const QString &name, const char *where,
                                               const char *corruptionText) const
{
    const Settings s = settings();
    const QString driver = s.provider->driverFor(wanted);
    if (driver.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Error while opening database. %1 Driver not loaded")
                                    .arg(QLatin1String(where));
        throw DatabaseOpenError(DatabaseOpenError::Kind::DriverMissing, "Error while opening database");
    }

    forgetStaleConnection(name);
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase old = QSqlDatabase::database(name, false);
            old.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    threadOwnsConnection = true;
    db.setDatabaseName(path);
    QStringList options;
    if (wanted == SqlDriverProvider::CipherDriver) {
        db.setPassword(databasePassword());
        options << QString::fromLatin1(CipherConnectOptions);
    }
    if (s.busyTimeout >= 0)
        options << QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(s.busyTimeout);
    db.setConnectOptions(options.join(QLatin1Char(';')));

    if (!db.open() || !db.isValid()) {
        const QSqlError error = db.lastError();
        qWarning().noquote() << QStringLiteral("Error while opening database. %1 %2")
                                    .arg(QLatin1String(where), error.text());
        throw DatabaseOpenError(classify(error), "Error while opening database");
    }

    QString detail;
    switch (checkIntegrity(db, &detail)) {
    case Verdict::Sound:
        return db;
    case Verdict::Damaged:
        qWarning().noquote() << QLatin1String(corruptionText);
        throw DatabaseOpenError(DatabaseOpenError::Kind::Damaged, "Database corruption detected.");
    case Verdict::Unavailable:
        break;
    }
    qWarning().noquote() << QStringLiteral("Database could not be verified. %1 %2")
                                .arg(QLatin1String(where), detail);
    db.close();
    throw DatabaseOpenError(DatabaseOpenError::Kind::Unavailable, "Database could not be verified");
}

QSqlDatabase DatabaseAccessManager::openCipherConnection(const QString &path,
                                                         const QString &connectionName) const
{
    return openDriver(SqlDriverProvider::CipherDriver, path, connectionName, "openCipherConnection",
                      "Database corruption detected. openCipherConnection");
}

QSqlDatabase DatabaseAccessManager::openSqliteConnection(const QString &path,
                                                         const QString &connectionName) const
{
    return openDriver(SqlDriverProvider::PlainDriver, path, connectionName, "openSqliteConnection",
                      "Database corruption detected.");
}

DatabaseAccessManager::Outcome DatabaseAccessManager::tryDrivers(const QString &path, const QString &name,
                                                                 QSqlDatabase *db) const
{
    bool unavailable = false;
    bool damaged = false;
    for (const bool cipher : {true, false}) {
        // A driver that is not installed is not tried: no error to log, nothing to wait for.
        if (cipher && !cipherDriverAvailable())
            continue;
        try {
            QSqlDatabase opened = cipher ? openCipherConnection(path, name) : openSqliteConnection(path, name);
            if (opened.isValid() && opened.isOpen()) {
                *db = opened;
                return Outcome::Opened;
            }
            unavailable = true;
        } catch (const DatabaseOpenError &error) {
            switch (error.kind()) {
            case DatabaseOpenError::Kind::Damaged:
                damaged = true;
                break;
            case DatabaseOpenError::Kind::Unavailable:
                unavailable = true;
                break;
            case DatabaseOpenError::Kind::DriverMissing:
                break;
            }
        } catch (...) {
            unavailable = true;
        }
    }
    // The file counts as damaged only when no driver that could read it was kept from looking.
    if (unavailable)
        return Outcome::Unavailable;
    return damaged ? Outcome::Damaged : Outcome::NoDriver;
}

DatabaseAccessManager::Outcome DatabaseAccessManager::tryDriversWithRetries(const QString &path,
                                                                            const QString &name,
                                                                            QSqlDatabase *db) const
{
    const Settings s = settings();
    for (int attempt = 1;; ++attempt) {
        const Outcome outcome = tryDrivers(path, name, db);
        if (outcome != Outcome::Unavailable || attempt >= s.attempts)
            return outcome;
        s.sleep(s.retryDelay);
    }
}

void DatabaseAccessManager::dropConnection(const QString &name) const
{
    forgetStaleConnection(name);
    // Nothing registered holds a file handle: nothing to wait for.
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    sleep(DropPauseMs);
    QSqlDatabase::removeDatabase(name);
    sleep(DropPauseMs);
}

QSqlDatabase DatabaseAccessManager::notOpen(const QString &name) const
{
    // Always a registered connection: a query on an invalid handle would fall back to Qt's
    // default connection, which may be anything.
    forgetStaleConnection(name);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase::addDatabase(SqlDriverProvider::PlainDriver, name);
        threadOwnsConnection = true;
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    db.close();
    return db;
}

QSqlDatabase DatabaseAccessManager::openConnection(const QString &path, bool schemaChange) const
{
    const QString name = connectionNameForCurrentThread();
    forgetStaleConnection(name);

    // SQLite takes an empty name for a private temporary database that vanishes when closed:
    // work done there would be reported as done and then be gone (a safety copy taken from it
    // would be an empty database stored in the working folder).
    if (path.isEmpty()) {
        qCritical().noquote() << "No database file named; nothing is opened.";
        return notOpen(name);
    }

    // A zero-byte file where data is expected is what a crash during the first write leaves (a
    // new database is written at once): set it aside so the safety copy, if any, takes its place.
    if (!schemaChange && isZeroByteFile(path)) {
        std::unique_lock lock(m_recoveryMutex);
        if (isZeroByteFile(path)) {
            dropConnection(name);
            qCritical().noquote() << "Zero byte database detected.";
            QString error;
            if (DatabaseFiles::moveAside(path, &error).isEmpty()) {
                qCritical().noquote() << "Could not move the zero byte database aside:" << error;
                return notOpen(name);
            }
        }
    }

    {
        std::shared_lock lock(m_recoveryMutex);
        if (QFileInfo::exists(path) && QSqlDatabase::contains(name)) {
            // Reopened only when it is a connection to this very file; opening it blindly could
            // create an empty file where another path's database used to be.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QString detail;
            if (db.isValid() && db.databaseName() == path && (db.isOpen() || db.open())
                && checkIntegrity(db, &detail) == Verdict::Sound)
                return db;
        }
    }
    dropConnection(name);

    if (QFileInfo::exists(path)) {
        QSqlDatabase db;
        std::optional<Outcome> outcome;
        {
            std::shared_lock lock(m_recoveryMutex);
            // Checked again under the lock: opening a file that another thread has just moved
            // aside would create an empty one in its place.
            if (QFileInfo::exists(path))
                outcome = tryDriversWithRetries(path, name, &db);
        }
        if (std::optional<QSqlDatabase> settled = settle(outcome.value_or(Outcome::Damaged), db, path, name))
            return *settled;
    }
    return recover(path, name);
}

// The end of an attempt on an existing file: the database when it opened; a connection that is
// not open when the file could not be opened or verified (it is left as it is) or no driver
// serves it; nothing when the file is damaged, its connection then dropped so that the file can
// be recovered.
std::optional<QSqlDatabase> DatabaseAccessManager::settle(Outcome outcome, const QSqlDatabase &db,
                                                          const QString &path, const QString &name) const
{
    switch (outcome) {
    case Outcome::Opened:
        return db;
    case Outcome::Unavailable:
        qWarning().noquote() << "The database could not be opened or verified; it is left as it is:" << path;
        return notOpen(name);
    case Outcome::NoDriver:
        qCritical().noquote() << "All attempts to open database fail.";
        return notOpen(name);
    case Outcome::Damaged:
        break;
    }
    dropConnection(name);
    return std::nullopt;
}

QSqlDatabase DatabaseAccessManager::recover(const QString &path, const QString &name) const
{
    std::unique_lock lock(m_recoveryMutex);

    const QString safetyCopy = safetyCopyPath(path);
    // Neither the database nor its safety copy: the terminal's first start, nothing was lost.
    const bool firstStart = !QFileInfo::exists(path) && !QFileInfo::exists(safetyCopy);

    // Another thread may have repaired the file while this one waited for the lock.
    if (QFileInfo::exists(path)) {
        QSqlDatabase db;
        const Outcome outcome = tryDriversWithRetries(path, name, &db);
        if (std::optional<QSqlDatabase> settled = settle(outcome, db, path, name))
            return *settled;
        QString error;
        const QString aside = DatabaseFiles::moveAside(path, &error);
        if (aside.isEmpty()) {
            qCritical().noquote() << "The damaged database could not be moved aside; it is left as it is:"
                                  << error;
            return notOpen(name);
        }
        qWarning().noquote() << "Damaged database moved aside to" << aside;
    }

    DatabaseFiles::ensureParentFolder(path);
    if (QFileInfo::exists(safetyCopy)) {
        qWarning().noquote() << "Trying to restore the database from .bak file.";
        QString error;
        if (DatabaseFiles::copyAtomically(safetyCopy, path, &error)) {
            qWarning().noquote() << "Database restored from .bak file.";
            QSqlDatabase db;
            const Outcome outcome = tryDriversWithRetries(path, name, &db);
            if (outcome == Outcome::Opened) {
                qDebug().noquote() << "Restored database opened successfully.";
                return db;
            }
            qWarning().noquote() << "Failed to open the restored database.";
            if (outcome != Outcome::Damaged)
                return notOpen(name);
            dropConnection(name);
            const QString aside = DatabaseFiles::moveAside(path, &error);
            if (aside.isEmpty()) {
                qCritical().noquote() << "The restored database could not be moved aside:" << error;
                return notOpen(name);
            }
            qWarning().noquote() << "Damaged restored database moved aside to" << aside;
        } else {
            qWarning().noquote() << "Failed to rename the .bak file.";
            qWarning().noquote() << error;
        }
    } else if (firstStart) {
        qInfo().noquote() << "No database yet: a new empty database is created at" << path;
    } else {
        qWarning().noquote() << "No retoration file available";
    }

    if (!firstStart)
        qWarning().noquote()
            << "All attempts to open or restore the database have failed. Creating a new empty database.";
    dropConnection(name);
    if (QFileInfo::exists(path)) {
        QString error;
        if (DatabaseFiles::moveAside(path, &error).isEmpty()) {
            qCritical().noquote() << "All attempts to open database fail.";
            return notOpen(name);
        }
    }
    QSqlDatabase db;
    if (tryDriversWithRetries(path, name, &db) == Outcome::Opened) {
        // Written at once (and, with the encrypted driver, keyed at once): a database that is
        // still zero bytes long later is one whose first write was lost.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 0"));
        if (!firstStart)
            qDebug().noquote() << "New empty database created successfully.";
        return db;
    }
    qCritical().noquote() << "All attempts to open database fail.";
    return notOpen(name);
}

void DatabaseAccessManager::closeConnection(const QString &connectionName) const
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    if (connectionName == connectionNameForCurrentThread() && !threadOwnsConnection)
        return;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
}

bool DatabaseAccessManager::refreshSafetyCopy(const QString &path) const
{
    ScopedConnection connection(path, false);
    if (!connection.isOpen())
        return false;

    std::unique_lock lock(m_recoveryMutex);
    const QString safetyCopy = safetyCopyPath(path);
    const QString temporary = safetyCopy + QStringLiteral(".tmp");
    QFile::remove(temporary); // only ever a leftover of an interrupted refresh

    bool ok = false;
    {
        // A snapshot through SQLite itself is consistent even while other connections write.
        QSqlQuery query(connection.database());
        query.prepare(QStringLiteral("VACUUM INTO ?"));
        query.addBindValue(temporary);
        ok = query.exec();
        if (!ok)
            qWarning().noquote() << "Failed to take the safety copy:" << query.lastError().text();
    }
    QString error;
    if (ok && !(DatabaseFiles::syncFile(temporary) && DatabaseFiles::replaceFile(temporary, safetyCopy, &error))) {
        qWarning().noquote() << "Failed to store the safety copy:" << error;
        ok = false;
    }
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

ScopedConnection::ScopedConnection(const QString &path, bool schemaChange)
    : m_db(DatabaseAccessManager::instance().openConnection(path, schemaChange)),
      m_name(m_db.connectionName())
{
}

ScopedConnection::~ScopedConnection()
{
    m_db = QSqlDatabase();
    DatabaseAccessManager::instance().closeConnection(m_name);
}

} // namespace tarvex
