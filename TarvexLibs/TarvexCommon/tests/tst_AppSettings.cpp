/*
 * Checks AppSettings against real temporary folders, files and environment variables: the folder
 * layout, the write probe with its permission repair, the flag read from config.json and the two
 * service addresses. The settings are static, so state can leak from one test to the next.
 * ScopedEnv therefore pins each variable for one scope, and the AppSettingsConfig fixture clears
 * the router flag around each of its tests. In the repair tests a lambda mostly plays the repair
 * tool and records its calls, while LogCapture shows which message a failure left. Table tests run
 * their rows in a loop, with SCOPED_TRACE naming the row that failed.
 */
#include "TarvexCommon/Controller/Common/AppSettings.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using tarvex::AppSettings;
using tarvex::test::LogCapture;

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv
{
public:
    // Saves the old value before it touches the variable. A nullopt value removes the variable,
    // whereas an empty array sets it to an empty text; the tests for empty values depend on that
    // difference.
    ScopedEnv(const char *name, const std::optional<QByteArray> &value) : m_name(name)
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so being
        // set has to be asked separately for the destructor to restore the right state.
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Guards for the same variable may be stacked in one test. They are destroyed in reverse
    // order, so each puts back what the one before it had set, and the first one restores the
    // value from before the test.
    ~ScopedEnv()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is held, so the text must outlive the guard; the tests pass string
    // literals.
    const char *m_name;
    // No value means the variable was not set before, and the destructor then removes it instead
    // of leaving it empty.
    std::optional<QByteArray> m_saved;
};

// The router flag belongs to the whole process. Clearing it before a test gives a known start, and
// clearing it afterwards, which gtest also does when an ASSERT ends the test early, keeps a true
// value from reaching later tests.
class AppSettingsConfig : public ::testing::Test
{
protected:
    void SetUp() override { AppSettings::InternalNetworkRouter = false; }
    void TearDown() override { AppSettings::InternalNetworkRouter = false; }
};

// False when the file cannot be opened or is written short, so that callers can stop with
// ASSERT_TRUE. The parent folder must exist. Empty content succeeds, since 0 bytes written equals
// size 0. The QFile destructor closes the file before the caller goes on to use it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Folders

TEST(AppSettingsPaths, AllFoldersHangOffTheExecutableFolder)
{
    // A TARVEX_HOME inherited from the shell would move the home folder and fail the comparison
    // with the executable's folder.
    ScopedEnv unset("TARVEX_HOME", std::nullopt);
    const QString home = AppSettings::getHomePath();
    EXPECT_EQ(home, QCoreApplication::applicationDirPath());

    const QString programData = home + QStringLiteral("/AppData");
    EXPECT_EQ(AppSettings::getProgramDataPath(), programData);
    EXPECT_EQ(AppSettings::getAppDataDirPath(), programData);
    EXPECT_EQ(AppSettings::getGenericDataDirPath(), programData);
    // Asking for the paths must also have created the folder on disk; for the database folder
    // below only the text of the path is checked.
    EXPECT_TRUE(QFileInfo(programData).isDir());
    EXPECT_EQ(AppSettings::getDbDirPath(), programData + QStringLiteral("/db"));

    const QString logs = AppSettings::getLogDirPath();
    EXPECT_EQ(logs, programData + QStringLiteral("/logs"));
    EXPECT_TRUE(QFileInfo(logs).isDir());
}

TEST(AppSettingsPaths, HomeSettingMovesEveryFolder)
{
    QTemporaryDir dir;
    // Neither "station" nor "terminal" exists yet. The ".." has to be resolved in the text, so
    // "/station/../terminal" comes back as "/terminal".
    ScopedEnv home("TARVEX_HOME", (dir.path() + QStringLiteral("/station/../terminal")).toUtf8());
    EXPECT_EQ(AppSettings::getHomePath(), dir.path() + QStringLiteral("/terminal"));
    EXPECT_EQ(AppSettings::getDbDirPath(), dir.path() + QStringLiteral("/terminal/AppData/db"));
    // Only the temporary folder itself existed at the start, so this shows that the getters create
    // missing parents too.
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/terminal/AppData")).isDir());
    // The probe file never stays behind. Looked for in this test's own folder: every test program
    // started beside this one probes the executable's folder at the same time.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/terminal/test_file.txt")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/terminal/AppData/test_file.txt")));

    // A relative folder would depend on the current folder: it is ignored.
    ScopedEnv relative("TARVEX_HOME", QByteArray("relative"));
    EXPECT_EQ(AppSettings::getHomePath(), QCoreApplication::applicationDirPath());

    // An empty value counts as unset. This is the third guard on the same variable; as they
    // unwind, the relative value comes back first, then the "/terminal" one, then whatever was
    // there before the test.
    ScopedEnv empty("TARVEX_HOME", QByteArray());
    EXPECT_EQ(AppSettings::getHomePath(), QCoreApplication::applicationDirPath());
}

TEST(AppSettingsPaths, FallbackFolderIsAbsolute)
{
    const QString fallback = AppSettings::fallbackHomePath();
#ifdef Q_OS_WIN
    EXPECT_EQ(fallback, QStringLiteral("C:/TefStation"));
#else
    // Outside Windows the parent folder depends on the machine, so only being absolute and the
    // last part of the path can be checked.
    EXPECT_TRUE(QDir::isAbsolutePath(fallback)) << fallback.toStdString();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/TefStation")));
#endif
}

TEST(AppSettingsPaths, CanWriteToDirectory)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    // Missing folders are created with their parents.
    const QString nested = tmp.filePath(QStringLiteral("a/b/c"));
    // True here means more than a permission check: the probe has made "a", "a/b" and "a/b/c" on
    // the way.
    EXPECT_TRUE(AppSettings::canWriteToDirectory(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());

    // A stale probe file is removed by the probe.
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("test_file.txt")), "old"));
    EXPECT_TRUE(AppSettings::canWriteToDirectory(tmp.path()));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("test_file.txt"))));

    // A folder that cannot be created.
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("plain-file")), "x"));
    // No folder can be made beneath a regular file, whatever rights the user running the tests
    // has, so the failure is the same on every machine.
    EXPECT_FALSE(AppSettings::canWriteToDirectory(tmp.filePath(QStringLiteral("plain-file/sub"))));

    // A probe that cannot be opened for writing (even by root): its name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("blocked/test_file.txt"))));
    // The mkpath call above also created "blocked" itself, so creating the folder succeeds and it
    // is the probe file alone that fails.
    EXPECT_FALSE(AppSettings::canWriteToDirectory(tmp.filePath(QStringLiteral("blocked"))));

    // An empty name is not taken as the current folder.
    EXPECT_FALSE(AppSettings::canWriteToDirectory(QString()));
}

// ---------------------------------------------------------------------------------------------
// Permission repair

namespace {

// The arguments of one call to the repair callback, kept so that a test can count the calls and
// compare the texts afterwards.
struct RepairCall
{
    QString nativeFolder;
    QString userName;
};

} // namespace

TEST(AppSettingsPermissions, WritableFoldersAreLeftAlone)
{
    QTemporaryDir tmp;
    std::vector<RepairCall> calls;
    const auto repair = [&](const QString &folder, const QString &user) {
        calls.push_back({folder, user});
        return 0;
    };

    // One folder exists and one is missing along with its parent. Both pass the first check,
    // because that check creates what is missing.
    const QStringList folders{tmp.path(), tmp.filePath(QStringLiteral("new/folder"))};
    EXPECT_TRUE(AppSettings::checkAndSetPermissions(folders, repair));
    // The result alone would not show a needless repair, since the callback returns 0; the empty
    // list does.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(QFileInfo(folders[1]).isDir());
}

TEST(AppSettingsPermissions, RepairGetsTheNativeFolderWithOneTrailingSeparatorAndTheUser)
{
    QTemporaryDir tmp;
    // The user name handed to the repair comes from this variable, so it is fixed to get the same
    // text on every machine.
    ScopedEnv user("USERNAME", QByteArray("caixa01"));
    // Two folders that cannot be created because a file of that name is in the way.
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("one")), "x"));
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("two")), "x"));

    // Each folder as configured, beside the text the repair must receive: "one" gains a separator,
    // while "two/" keeps the one it has and gets no second.
    const std::vector<std::pair<QString, QString>> cases{
        {tmp.filePath(QStringLiteral("one")), QDir::toNativeSeparators(tmp.filePath(QStringLiteral("one/")))},
        {tmp.filePath(QStringLiteral("two/")), QDir::toNativeSeparators(tmp.filePath(QStringLiteral("two/")))},
    };
    for (const auto &[folder, expected] : cases) {
        // A new list for each folder, so that the count of one below belongs to this folder alone.
        std::vector<RepairCall> calls;
        // The repair clears the obstacle, as granting access would.
        const auto repair = [&](const QString &nativeFolder, const QString &userName) {
            calls.push_back({nativeFolder, userName});
            // The folder arrives with one trailing separator, so dropping the last character turns
            // ".../one/" into the name of the file in the way. It has to go first: mkpath fails
            // while a file holds the name.
            QFile::remove(QDir::fromNativeSeparators(nativeFolder).chopped(1));
            QDir().mkpath(nativeFolder);
            return 0;
        };
        EXPECT_TRUE(AppSettings::checkAndSetPermissions({folder}, repair)) << folder.toStdString();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].nativeFolder, expected);
        EXPECT_EQ(calls[0].userName, QStringLiteral("caixa01"));
    }
}

TEST(AppSettingsPermissions, FailedRepairToolIsLoggedAndTheFolderStillChecked)
{
    QTemporaryDir tmp;
    ScopedEnv user("USERNAME", QByteArray("caixa01"));
    const QString folder = tmp.filePath(QStringLiteral("fixed-anyway"));
    ASSERT_TRUE(writeFile(folder, "x"));

    LogCapture recorder;
    // The callback removes the obstacle and yet returns 5, a failure code. The overall result must
    // come from checking the folder again, not from that code.
    const auto repair = [&](const QString &, const QString &) {
        QFile::remove(folder);
        QDir().mkpath(folder);
        return 5;
    };
    EXPECT_TRUE(AppSettings::checkAndSetPermissions({folder}, repair));
    // This message carries the folder as the caller gave it, unlike the fatal one in the last
    // permission test, which has native separators and a trailing one.
    EXPECT_TRUE(recorder.lines(QtDebugMsg).contains(
        QStringLiteral("Erro configurando permissoes para o usuario caixa01: ") + folder));
}

TEST(AppSettingsPermissions, StopsAtTheFirstFolderThatCannotBeRepaired)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("file")), "x"));
    const QString missing = tmp.filePath(QStringLiteral("file/sub"));
    // The check would create this folder if it got that far, so its absence afterwards proves that
    // the loop stopped at the first failure.
    const QString later = tmp.filePath(QStringLiteral("never-examined"));

    LogCapture recorder;
    int repairs = 0;
    // The comma expression counts the call and returns 0. The repair thus claims success, and only
    // the second check of the folder can make the result false.
    const auto repair = [&](const QString &, const QString &) { return ++repairs, 0; };
    EXPECT_FALSE(AppSettings::checkAndSetPermissions({missing, later}, repair));
    // One attempt for the first folder, no retry, and none for the second.
    EXPECT_EQ(repairs, 1);
    EXPECT_FALSE(QFileInfo::exists(later));
    EXPECT_TRUE(recorder.lines(QtDebugMsg).contains(QStringLiteral("Falha ao definir permissões na pasta.")));
}

TEST(AppSettingsPermissions, FolderStillUnwritableAfterRepairIsFatalAndNeverWorldWritable)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("stuck"));
    // A folder that bears the probe file's name keeps the check failing whatever the permissions
    // become, so no repair can succeed here.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/test_file.txt")));
    // Starts with all rights open, so that the owner-only rights checked at the end must come from
    // the repair and not from the umask.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::Permissions(0x7777)));

    LogCapture recorder;
    // No callback is passed, so this is the one permission test that runs the built-in repair.
    EXPECT_FALSE(AppSettings::checkAndSetPermissions({folder}));
    EXPECT_TRUE(recorder.lines(QtDebugMsg).contains(
        QStringLiteral("A aplicacao nao pode prosseguir devido a falta de permissao na pasta: ")
        + QDir::toNativeSeparators(folder + QStringLiteral("/"))));

#ifndef Q_OS_WIN
    // Owner-only and still enterable.
    const QFile::Permissions permissions = QFileInfo(folder).permissions();
    // testFlags asks for all three bits together, while the mask below turns true as soon as one
    // right of group or others is left.
    EXPECT_TRUE(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                | QFile::WriteOther | QFile::ExeOther));
#endif
}

// ---------------------------------------------------------------------------------------------
// config.json

TEST_F(AppSettingsConfig, ConfigFileVariants)
{
    const QString notObject = QStringLiteral("JSON inválido: Não é um objeto.");
    const QString notBool =
        QStringLiteral("A chave 'InternalNetworkRouter' não foi encontrada ou não é do tipo bool.");
    const QString invalid = QStringLiteral("Erro ao analisar o JSON.");

    struct Case
    {
        const char *name;
        std::optional<QByteArray> content; // nullopt: no file
        // Each row starts from the opposite of the flag it expects, so a reader that left the flag
        // untouched would fail every row.
        bool flagBefore;
        bool expectedFlag;
        QString expectedWarning; // empty: no warning
    };
    // Only a JSON boolean directly in the top-level object is taken. The text "true" and the
    // number 1 give the same warning as a missing key, and an array around a correct object is
    // still refused. Each failure also turns the flag off, and unrelated keys such as "x" do no
    // harm.
    const std::vector<Case> cases{
        {"missing file", std::nullopt, true, false, QStringLiteral("<open>")},
        {"invalid JSON", QByteArray("{\"InternalNetworkRouter\": tru"), true, false, invalid},
        {"empty file", QByteArray(""), true, false, invalid},
        {"array", QByteArray("[{\"InternalNetworkRouter\": true}]"), true, false, notObject},
        {"string value", QByteArray("{\"InternalNetworkRouter\": \"true\"}"), true, false, notBool},
        {"number value", QByteArray("{\"InternalNetworkRouter\": 1}"), true, false, notBool},
        {"key missing", QByteArray("{\"other\": true}"), true, false, notBool},
        {"true", QByteArray("{\"InternalNetworkRouter\": true}"), false, true, QString()},
        {"false", QByteArray("{\"InternalNetworkRouter\": false, \"x\": 1}"), true, false, QString()},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("config.json"));
        if (c.content) {
            ASSERT_TRUE(writeFile(path, *c.content));
        }

        AppSettings::InternalNetworkRouter = c.flagBefore;
        LogCapture recorder;
        AppSettings::readConfigFile(path);
        EXPECT_EQ(AppSettings::InternalNetworkRouter.load(), c.expectedFlag);

        QString expected = c.expectedWarning;
        // The message for a missing file ends with its path, which is known only once the row's
        // temporary folder exists, so the table holds a marker that is replaced here.
        if (expected == QStringLiteral("<open>"))
            expected = QStringLiteral("Não foi possível abrir o arquivo de configuração:") + path;
        // The whole list is compared, so a second warning for the same file would fail the row as
        // well.
        const QStringList warnings = recorder.lines(QtWarningMsg);
        if (expected.isEmpty())
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        else
            EXPECT_EQ(warnings, QStringList{expected});

        // The reader never creates the file.
        EXPECT_EQ(QFile::exists(path), c.content.has_value());
    }
}

TEST_F(AppSettingsConfig, GetConfigFileReadsTheProgramDataFolder)
{
    // The test program's own program-data folder has no configuration file.
    const QString path = AppSettings::getProgramDataPath() + QStringLiteral("/config.json");
    // A precondition: with a config.json in this folder, the checks below would say nothing about
    // a missing file.
    ASSERT_FALSE(QFile::exists(path));
    // Starting from true shows that a failed read resets the flag instead of keeping the last
    // value.
    AppSettings::InternalNetworkRouter = true;

    LogCapture recorder;
    AppSettings::getConfigFile();
    EXPECT_FALSE(AppSettings::InternalNetworkRouter);
    EXPECT_TRUE(recorder.lines(QtWarningMsg)
                    .contains(QStringLiteral("Não foi possível abrir o arquivo de configuração:") + path));
    EXPECT_FALSE(QFile::exists(path));
}

// ---------------------------------------------------------------------------------------------
// Base URLs

TEST_F(AppSettingsConfig, CompiledInBaseUrlsAreHttpsOriginsInBothVariants)
{
    ScopedEnv gateway("GPRS_API_GATEWAY_URL", std::nullopt);
    ScopedEnv tms("GPRS_API_TMS_URL", std::nullopt);
    for (const bool router : {false, true}) {
        AppSettings::InternalNetworkRouter = router;
        for (const QUrl &url : {AppSettings::getGatewayUrl(), AppSettings::getTmsUrl()}) {
            EXPECT_TRUE(url.isValid());
            EXPECT_EQ(url.scheme(), QStringLiteral("https"));
            EXPECT_FALSE(url.host().isEmpty());
            // QUrl gives -1 when the address names no port, which leaves the https default in
            // force.
            EXPECT_EQ(url.port(), -1);
            // Even a lone "/" would fail here: the base address ends with the host.
            EXPECT_TRUE(url.path().isEmpty());
        }
    }
    // The flag still holds true from the last round of the loop, so this compares the two hosts of
    // that variant.
    EXPECT_NE(AppSettings::getGatewayUrl().host(), AppSettings::getTmsUrl().host());
}

TEST_F(AppSettingsConfig, EnvironmentOverridesHostAndPort)
{
    struct Case
    {
        std::optional<QByteArray> value;
        bool keepsHost;       // the compiled-in host stays
        QString expectedHost; // when not kept
        int expectedPort;
    };
    const std::vector<Case> cases{
        {std::nullopt, true, {}, -1},
        {QByteArray(""), true, {}, -1},
        {QByteArray("8443"), true, {}, 8443},
        {QByteArray("http://127.0.0.1:9000/v1/ignored?x=1"), false, QStringLiteral("127.0.0.1"), 9000},
        {QByteArray("https://user:pw@tms-hml.local:444/"), false, QStringLiteral("tms-hml.local"), 444},
        {QByteArray("https://tms-hml.local/path"), false, QStringLiteral("tms-hml.local"), -1},
    };

    using Getter = QUrl (*)();
    // The getters share one signature, so function pointers let both services run through the same
    // table.
    const std::vector<std::pair<const char *, Getter>> services{
        {"GPRS_API_GATEWAY_URL", &AppSettings::getGatewayUrl},
        {"GPRS_API_TMS_URL", &AppSettings::getTmsUrl},
    };

    for (const auto &[variable, getter] : services) {
        QUrl compiledIn;
        {
            // The compiled-in host is asked from the getter itself with the variable removed, so
            // the test need not repeat it. The inner block ends this guard before the rows set
            // their own values.
            ScopedEnv unset(variable, std::nullopt);
            compiledIn = getter();
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(variable) + "=" + (c.value ? c.value->toStdString() : "<unset>"));
            ScopedEnv env(variable, c.value);
            const QUrl url = getter();
            // The scheme stays https even for the row whose address says http.
            EXPECT_EQ(url.scheme(), QStringLiteral("https"));
            EXPECT_EQ(url.host(), c.keepsHost ? compiledIn.host() : c.expectedHost);
            EXPECT_EQ(url.port(), c.expectedPort);
            EXPECT_TRUE(url.path().isEmpty());
            EXPECT_TRUE(url.query().isEmpty());
            EXPECT_TRUE(url.userInfo().isEmpty());
        }
    }
}

TEST_F(AppSettingsConfig, OverrideOfOneServiceLeavesTheOtherAlone)
{
    ScopedEnv gateway("GPRS_API_GATEWAY_URL", QByteArray("https://elsewhere.local:1234"));
    ScopedEnv tms("GPRS_API_TMS_URL", std::nullopt);
    EXPECT_EQ(AppSettings::getGatewayUrl().host(), QStringLiteral("elsewhere.local"));
    EXPECT_NE(AppSettings::getTmsUrl().host(), QStringLiteral("elsewhere.local"));
    // Port 1234 was set for the gateway only, so -1 shows that it did not spill over.
    EXPECT_EQ(AppSettings::getTmsUrl().port(), -1);
}
