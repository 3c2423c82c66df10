#pragma once

// TefStation as a child process over the simulators, in a home a test prepares (two starts may
// share one home), driven as a point-of-sale program drives it: through the request and answer
// files and through the local HTTPS API, which is reached with the certificate the program made
// for itself. The child is ended by its process id.

#include "StationProcess.h"
#include "StationTestSupport.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <memory>

namespace stationtest {

class SimulatedStation
{
public:
    using Headers = stationtest::Headers;

    explicit SimulatedStation(const StationHome &home) : m_home(home) {}
    ~SimulatedStation() { stop(); }

    // Starts TefStation simulated with the given options (and variables) on a port of its own.
    void start(const QStringList &options, const QProcessEnvironment &extra = {})
    {
        port = freeLocalPort();
        errors.clear();
        QProcessEnvironment env = m_home.environment();
        env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        env.insert(extra);
        m_process = std::make_unique<QProcess>();
        if (!cpus.isEmpty())
            confineTo(*m_process, cpus);
        ASSERT_TRUE(startStation(*m_process, env, port, options));
    }

    // Asks the child to end, then ends it by its process id if it is still there.
    void stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        errors += m_process->readAllStandardError();
    }

    // The child, for a signal sent to its process id and a look at how it ended.
    QProcess &process() { return *m_process; }

    // Ends the child at once by its process id (SIGKILL), as a crash or a power cut ends it.
    void kill()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->kill();
        m_process->waitForFinished(10000);
        errors += m_process->readAllStandardError();
    }

    bool waitFor(const QByteArray &text, int timeoutMs = 60000)
    {
        return waitForOutput(*m_process, errors, text, timeoutMs);
    }

    // Started and serving (started again on another port if its own was taken meanwhile): the
    // certificate it made is read for pinning.
    bool serving()
    {
        if (!waitUntilServing(*m_process, errors, port))
            return false;
        m_pinned = localApiCertificate(m_home);
        return !m_pinned.isNull();
    }

    // Started with its screens (and the given variables) on a terminal activated before: serving,
    // the screens have brought the payment library up with the stored activation, and the
    // request files are answered. Use under ASSERT_NO_FATAL_FAILURE.
    void startReadyToSell(const QProcessEnvironment &extra = {})
    {
        ASSERT_NO_FATAL_FAILURE(start({}, extra));
        ASSERT_TRUE(serving()) << errors.constData();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const nlohmann::json status = post(QStringLiteral("/v1/status"));
            return status.is_object() && status.value("status", std::string()) == "Initialized";
        }, 60000)) << errors.constData() << logTail().toStdString();
        ASSERT_TRUE(exchangeReady()) << logTail().toStdString();
    }

    // Started without screens (with the given variables), serving, and initialised by the
    // README's first request, which also activates the simulated terminal. Use under
    // ASSERT_NO_FATAL_FAILURE.
    void startActivatedWithoutScreens(const QProcessEnvironment &extra = {})
    {
        ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("--no-gui")}, extra));
        ASSERT_TRUE(serving()) << errors.constData();
        const nlohmann::json init =
            post(QStringLiteral("/v1/pinpad/init"),
                 R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})");
        ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << logTail().toStdString();
    }

    QString appData(const QString &name = {}) const { return m_home.home() + QStringLiteral("/AppData/") + name; }

    std::pair<int, QByteArray> send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                                    const Headers &headers = {}, int timeoutMs = 60000)
    {
        return statusAndBody(sendPinned(m_manager, port, m_pinned, method, path, body, headers, timeoutMs));
    }
    // Sends the request without waiting for its answer; the reply (see statusAndBody) is the caller's.
    QNetworkReply *sendWithoutWaiting(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        return startPinned(m_manager, port, m_pinned, method, path, body);
    }
    nlohmann::json post(const QString &path, const QByteArray &body = {}, const Headers &headers = {})
    {
        return nlohmann::json::parse(send("POST", path, body, headers).second.toStdString(), nullptr, false);
    }
    // Repeats the request (without its body) until the answer's status is final (bounded).
    nlohmann::json poll(const QString &path, const QByteArray &body = {})
    {
        // Final: finished, a prompt to answer, an error, or no JSON at all.
        auto final = [](const nlohmann::json &answer) {
            if (!answer.is_object())
                return true;
            const auto errors = answer.find("errors");
            return answer.value("status", nlohmann::json()) == "FINISHED" || answer.contains("userInput")
                   || (errors != answer.end() && errors->is_array() && !errors->empty());
        };
        nlohmann::json answer = post(path, body);
        for (int i = 0; i < 1500 && !final(answer); ++i) {
            QTest::qWait(20);
            answer = post(path);
        }
        return answer;
    }

    // One point-of-sale command through the files: the request written whole into "req", the
    // answer read from "resp" (the acknowledgement is removed with it), as the point of sale does.
    tarvex::zevoro::ZevoroMap exchange(const tarvex::zevoro::ZevoroMap &request, int timeoutMs = 60000)
    {
        writeRequest(request);
        return answerTo(request, timeoutMs);
    }

    // Writes the request as the point of sale does: whole, under another name, then renamed into
    // "req" once the request before it has been taken.
    void writeRequest(const tarvex::zevoro::ZevoroMap &request)
    {
        const QString staged = m_home.root.filePath(QStringLiteral("request.tmp"));
        {
            QFile file(staged);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            tarvex::zevoro::ZevoroSerializer::write(request, file);
        }
        // A request still waiting to be taken (a probe written twice) is never overwritten.
        const QString requestPath = m_home.home() + QStringLiteral("/req/zevoro.001");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(requestPath); }, 10000));
        EXPECT_TRUE(QFile::rename(staged, requestPath));
    }

    // The answer to the request written before: the one in "resp" that carries the request's
    // identifier, read and removed with the acknowledgement; a late answer to an earlier probe is
    // taken away and skipped. Empty, with a failure added, when none came in time.
    tarvex::zevoro::ZevoroMap answerTo(const tarvex::zevoro::ZevoroMap &request, int timeoutMs = 60000)
    {
        const QString answerFolder = m_home.home() + QStringLiteral("/resp/");
        const QString answerPath = answerFolder + QStringLiteral("zevoro.001");
        const QString identifier = tarvex::zevoro::firstValue(request, 1);
        QElapsedTimer clock;
        clock.start();
        while (QTest::qWaitFor([&] {
                   if (m_process)
                       errors += m_process->readAllStandardError();
                   return QFile::exists(answerPath);
               }, int(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
            QFile file(answerPath);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const tarvex::zevoro::ZevoroMap answer = tarvex::zevoro::ZevoroSerializer::read(file);
            file.close();
            QFile::remove(answerPath);
            QFile::remove(answerFolder + QStringLiteral("zevoro.sts"));
            if (tarvex::zevoro::firstValue(answer, 1) == identifier)
                return answer;
        }
        ADD_FAILURE() << "no answer to " << tarvex::zevoro::firstValue(request, 0).toStdString() << "\n"
                      << logTail().toStdString();
        return {};
    }

    // The exchange answers: an "ATV" request is answered. The exchange empties its folders when
    // it starts listening (after the activation screens close), so a request that vanished
    // without an acknowledgement is written again.
    bool exchangeReady(int timeoutMs = 60000)
    {
        const QString request = m_home.home() + QStringLiteral("/req/zevoro.001");
        const QString acknowledgement = m_home.home() + QStringLiteral("/resp/zevoro.sts");
        const QString answer = m_home.home() + QStringLiteral("/resp/zevoro.001");
        // Each probe is numbered: one taken just as the next was written (gone from the request
        // folder before its acknowledgement came) is answered before the newest, which must not be
        // left behind for the test's own first request.
        int newest = 899;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (!QFile::exists(request) && !QFile::exists(acknowledgement) && !QFile::exists(answer)) {
                const QString staged = m_home.root.filePath(QStringLiteral("request.tmp"));
                {
                    QFile file(staged);
                    if (!file.open(QIODevice::WriteOnly))
                        return false;
                    tarvex::zevoro::ZevoroMap probe;
                    tarvex::zevoro::appendValue(probe, 0, QStringLiteral("ATV"));
                    tarvex::zevoro::appendValue(probe, 1, QString::number(++newest));
                    tarvex::zevoro::ZevoroSerializer::write(probe, file);
                }
                if (!QFile::rename(staged, request))
                    return false;
            }
            // Answered, or gone without an acknowledgement (removed by the clean-up).
            QTest::qWaitFor([&] {
                return QFile::exists(answer) || (!QFile::exists(request) && !QFile::exists(acknowledgement));
            }, 5000);
            if (QFile::exists(answer)) {
                QString answered;
                {
                    QFile file(answer);
                    if (file.open(QIODevice::ReadOnly))
                        answered = tarvex::zevoro::firstValue(tarvex::zevoro::ZevoroSerializer::read(file), 1);
                }
                QFile::remove(answer);
                QFile::remove(acknowledgement);
                if (answered == QString::number(newest))
                    return true;
            }
        }
        return false;
    }

    // The stored row of an NSU, read straight from the program's database file (as another
    // program would, while it runs); empty when there is none.
    QVariantMap row(const QString &nsu) const
    {
        const QList<QVariantMap> found = rows(QStringLiteral("WHERE chargeNsu = ?"), {nsu});
        return found.isEmpty() ? QVariantMap() : found.front();
    }

    // The stored rows that `where` (with its bound values) selects, read the same way.
    QList<QVariantMap> rows(const QString &where = {}, const QVariantList &values = {}) const
    {
        const QString name = QStringLiteral("row-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<QVariantMap> found;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(appData(QStringLiteral("db/tarvex.db")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("SELECT * FROM Transactions ") + where);
                for (const QVariant &value : values)
                    query.addBindValue(value);
                if (query.exec()) {
                    while (query.next()) {
                        const QSqlRecord record = query.record();
                        QVariantMap row;
                        for (int i = 0; i < record.count(); ++i)
                            row.insert(record.fieldName(i), query.value(i));
                        found << row;
                    }
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return found;
    }

    // Runs one statement with its bound values on the program's database file, as another
    // program writing to it would; the error, empty when it ran.
    QString execute(const QString &statement, const QVariantList &values) const
    {
        const QString name = QStringLiteral("execute-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(appData(QStringLiteral("db/tarvex.db")));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(statement);
                for (const QVariant &value : values)
                    query.addBindValue(value);
                if (!query.exec())
                    error = query.lastError().text();
            } else {
                error = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return error;
    }

    // The last lines of the program's log, for a failure's message.
    QString logTail(int lines = 40) const
    {
        QStringList all;
        QDir folder(appData(QStringLiteral("logs")));
        for (const QString &name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        }
        return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
    }

    quint16 port = 0;
    QByteArray errors;
    // When set, the CPUs the child may run on (as under "taskset -c").
    QList<int> cpus;

private:
    const StationHome &m_home;
    std::unique_ptr<QProcess> m_process;
    QSslCertificate m_pinned;
    QNetworkAccessManager m_manager;
};

// The simulated gateway's charge of `nsu` as it keeps it in its file in the home: what the gateway
// holds, whatever the terminal's rows say; null when it holds none.
inline nlohmann::json gatewayChargeOf(const StationHome &home, const std::string &nsu)
{
    QFile file(home.home() + QStringLiteral("/AppData/simulated-gateway-charges.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const nlohmann::json kept = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!kept.is_object())
        return {};
    for (const nlohmann::json &charge : kept.value("charges", nlohmann::json::array())) {
        if (charge.is_object() && charge.value("nsu", std::string()) == nsu)
            return charge;
    }
    return {};
}

// The terminal's first start, without screens: the point of sale activates it through the API,
// and that first checked request sets the administrator password.
inline void activateWithoutScreens(const StationHome &home, quint32 activationCode, quint32 password)
{
    SimulatedStation station(home);
    station.start({QStringLiteral("--no-gui")});
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    const QByteArray code = QByteArray::number(activationCode);
    const SimulatedStation::Headers checked{
        {"partnerApptoken", "pdv-token"},
        {"applicationName", "PDV"},
        {"applicationVersion", "1.4.0"},
        {"activationCode", code},
        {"AdministrativePassword",
         QByteArray::number(tarvex::EncryptionHelper().simpleNumberEncrypt(password, activationCode))}};
    const auto [status, body] = station.send(
        "POST", QStringLiteral("/v1/pinpad/init"),
        R"({"applicationName":"PDV","applicationVersion":"1.4.0","activationCode":")" + code + R"("})", checked);
    const nlohmann::json init = nlohmann::json::parse(body.toStdString(), nullptr, false);
    ASSERT_TRUE(init.is_object() && init.value("success", false))
        << status << " " << body.constData() << station.errors.constData();
    station.stop();
}

} // namespace stationtest
