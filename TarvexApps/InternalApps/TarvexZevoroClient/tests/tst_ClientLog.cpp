// The test client's log file.

#include "ClientLog.h"

#include "TestSupport/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

Q_LOGGING_CATEGORY(clientTestCategory, "tarvex.client.test")

TEST(ClientLog, OneLinePerMessageInTheLogFolder)
{
    QTemporaryDir folder;
    int lookups = 0;
    // The resolver is asked once per message, hence two lookups for two messages. It logs as well,
    // so a handler that took in its own messages would write extra lines or recurse.
    tarvex::setLogFolderResolver([&] {
        ++lookups;
        // The lookup's own messages are not fed back into the handler.
        qDebug() << "looking the folder up";
        return folder.path();
    });
    const QtMessageHandler previous = qInstallMessageHandler(tarvex::logToFile);
    qDebug() << "Directory changed:";
    qCWarning(clientTestCategory) << "aviso ç";
    // The message handler is global to the process. It is restored before the assertions, which
    // may leave the test early.
    qInstallMessageHandler(previous);
    // The resolver refers to local variables and must be replaced before they go out of scope.
    tarvex::setLogFolderResolver({});

    QFile file(QDir(folder.path()).filePath(QStringLiteral("ZuvirirevezUdirorUvozev.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lookups, 2);
    const QStringList first = lines[0].split(QLatin1Char('|'));
    ASSERT_EQ(first.size(), 3);
    EXPECT_FALSE(first[0].isEmpty());
    EXPECT_EQ(first[1], QStringLiteral("default"));
    EXPECT_EQ(first[2], QStringLiteral("Directory changed:"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("|tarvex.client.test|aviso ç"))) << lines[1].toStdString();
}

TEST(ClientLog, AMessageThatCannotBeWrittenIsDropped)
{
    QTemporaryDir folder;
    // The parent "missing" does not exist either, so opening the log file has to fail.
    tarvex::setLogFolderResolver([&] { return folder.filePath(QStringLiteral("missing/deeper")); });
    const QtMessageHandler previous = qInstallMessageHandler(tarvex::logToFile);
    qDebug() << "lost";
    qInstallMessageHandler(previous);
    tarvex::setLogFolderResolver({});
    // An empty folder proves that the handler created neither the path nor a file elsewhere in it.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
