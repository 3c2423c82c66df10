#pragma once

// A temporary installation for the loader's tests: an install folder with the fake TefStation
// (FakeStation.cpp) under its real name, its VERSION and scripted exit codes, and the
// program-data folder "AppData" inside it. Every process the fake reports in "runs.txt" is
// ended by its pid when the fixture goes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace tarvex::test {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

inline bool processRuns(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class FakeInstallation
{
public:
    FakeInstallation()
    {
        QDir().mkpath(install());
        QDir().mkpath(programData());
        copyExecutable(QStringLiteral(FAKE_STATION_PATH), station());
        setVersion("1.0");
    }

    ~FakeInstallation()
    {
        for (const qint64 pid : pids()) {
            if (processRuns(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    FakeInstallation(const FakeInstallation &) = delete;
    FakeInstallation &operator=(const FakeInstallation &) = delete;

    static void copyExecutable(const QString &from, const QString &to)
    {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
        QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner | QFile::ExeUser);
    }

    QString root() const { return m_root.path(); }
    QString install() const { return m_root.filePath(QStringLiteral("install")); }
    QString programData() const { return install() + QStringLiteral("/AppData"); }
    QString station() const { return install() + QStringLiteral("/TefStation"); }
    QString databaseFile() const { return programData() + QStringLiteral("/db/tarvex.db"); }
    QString extraction() const { return programData() + QStringLiteral("/extraction"); }
    QString backup() const { return programData() + QStringLiteral("/backup"); }
    QString inInstall(const QString &file) const { return install() + QLatin1Char('/') + file; }

    void setVersion(const QByteArray &version) { writeFile(inInstall(QStringLiteral("VERSION")), version); }
    // One exit code (or "hang") per run of the fake; the last one repeats.
    void setExitCodes(const QByteArray &codes) { writeFile(inInstall(QStringLiteral("codes.txt")), codes); }
    void createDatabaseFile() { writeFile(databaseFile(), "db"); }

    // One line per run of the fake: "<pid> version=<VERSION> args=<arguments>".
    QStringList runs() const
    {
        return QString::fromUtf8(readAll(inInstall(QStringLiteral("runs.txt")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QList<qint64> pids() const
    {
        QList<qint64> list;
        for (const QString &run : runs())
            list << run.section(QLatin1Char(' '), 0, 0).toLongLong();
        return list;
    }
    QString versionOfRun(int index) const
    {
        const QStringList all = runs();
        if (index >= all.size())
            return {};
        return all.at(index).section(QStringLiteral(" version="), 1).section(QStringLiteral(" args="), 0, 0);
    }
    bool waitForRuns(int count, int timeoutMs = 15000) const
    {
        return QTest::qWaitFor([&] { return runs().size() >= count; }, timeoutMs);
    }

private:
    QTemporaryDir m_root;
};

} // namespace tarvex::test
