#include "PersistenceTestSupport.h"

#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>

using namespace tarvex;
using namespace tarvex::test;

class CrashDurabilityTest : public DatabaseTest
{
};

// A writer killed outright at an arbitrary point (here: right after it reported some rows, while
// it is in the middle of the next insert or update) leaves a database that opens without repair,
// passes the integrity check and holds every row whose insert or update had returned.
TEST_F(CrashDurabilityTest, KilledWriterLosesNothingThatWasReported)
{
    QSet<quint64> inserted;
    QSet<quint64> updated;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QStringLiteral(CRASH_WRITER_PATH), {m_dbPath});
        ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();

        // Let it store a few rows (more each round), then kill it while it writes the next.
        QByteArray output;
        const int wanted = 10 + 7 * round;
        QElapsedTimer clock;
        clock.start();
        while (output.count("U ") < wanted && clock.elapsed() < 20000 && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(200);
            output += writer.readAllStandardOutput();
        }
        writer.kill(); // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(10000));
        output += writer.readAllStandardOutput();
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
        ASSERT_GE(output.count("U "), wanted) << "the writer stopped by itself: "
                                               << writer.readAllStandardError().toStdString();

        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("I "))
                inserted.insert(line.mid(2).toULongLong());
            else if (line.startsWith("U "))
                updated.insert(line.mid(2).toULongLong());
        }

        LogCapture log;
        TransactionRepository repository(m_dbPath);
        QSet<quint64> found;
        QSet<quint64> processed;
        for (const auto &row : repository.getAll()) {
            found.insert(row.getId());
            if (row.getoperationStatus() == OperationStatus::PROCESSED)
                processed.insert(row.getId());
        }
        closeThreadConnection();

        for (const char *repair : {"Zero byte", "corruption", "Trying to restore", "moved aside", "new empty"})
            EXPECT_FALSE(log.contains(QLatin1String(repair))) << repair << "\n" << log.lines().join('\n').toStdString();
        EXPECT_TRUE(filesStartingWith("tarvex.db_damaged").isEmpty());
        EXPECT_EQ(rawColumn(m_dbPath, "PRAGMA integrity_check"), QVariantList{"ok"});
        EXPECT_TRUE(found.contains(inserted)) << "rows whose insert returned are kept";
        EXPECT_TRUE(processed.contains(updated)) << "updates that returned are kept";
        // Only the row each writer was busy with when it died may exist without having been reported.
        EXPECT_LE((found - inserted).size(), round + 1);
    }
}
