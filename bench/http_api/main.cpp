// Times of the local HTTPS API, measured from a client on the same machine over loopback TLS with
// keep-alive (one connection reused), so each figure is the API's own time per request plus the
// loopback round trip:
// - "/v1/status";
// - a sale over the simulators (simulated PIN pad with a swiped test card, gateway and TMS
//   simulators, every pause zero) polled through "/v1/charge/authorization" to its end: the time
//   of each poll, not of the sale;
// - a request of a client whose version asks for the administrator password, with a password
//   accepted before (the bcrypt check runs once per new password, not per poll);
// - the cold start of "TefStation --no-gui" (simulated, fresh folders, so the key pair is made
//   too) until its first status answer ("--cold-starts [runs]" measures only that).
// Prints p50 and p99 in milliseconds. Log lines are discarded.

#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/LocalApiCertificate.h"
#include "TarvexZevoro/HttpService/WebService.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexPayment/Controller/Core/FacadeParameters.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <crypt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvex;

namespace {

// One blocking HTTPS client. Its single QNetworkAccessManager lives as long as the client, which
// is what lets successive requests reuse a connection; a new Client starts with a new handshake.
struct Client
{
    QNetworkAccessManager manager;
    QSslConfiguration ssl;
    quint16 port = 0;

    Client(quint16 serverPort, const QSslCertificate &pinned) : port(serverPort)
    {
        ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the default CA list, so the pinned certificate is the only one this client
        // trusts.
        ssl.setCaCertificates({pinned});
    }

    // Posts the body and returns the whole answer. The local event loop makes the call synchronous
    // while events of this thread keep being delivered. `status` becomes 0 when no HTTP response
    // arrived, for example on a refused connection, because the attribute is then empty.
    QByteArray send(const QString &path, const QByteArray &body = {}, const QList<QPair<QByteArray, QByteArray>> &extra = {},
                    int *status = nullptr)
    {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setSslConfiguration(ssl);
        // Keeps the requests on HTTP/1.1 even if the server would offer HTTP/2.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setRawHeader("Authorization", "Bearer bench");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[name, value] : extra)
            request.setRawHeader(name, value);
        QNetworkReply *reply = manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }
};

// Takes the samples by value because it sorts them, so the caller's vector keeps its order.
void report(const char *name, std::vector<double> samples)
{
    if (samples.empty()) {
        std::printf("%-58s no samples\n", name);
        return;
    }
    std::sort(samples.begin(), samples.end());
    // Picks the element at floor(q * n), capped at the last one. With 5 samples p50 is index 2 and
    // p99 is index 4 (4.95 cut down), so p99 equals the maximum there.
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    std::printf("%-58s n=%5zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, samples.size(), at(0.50), at(0.99),
                samples.back());
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Listening on port 0 makes the system pick an unused port. The listener closes when the function
// returns, which leaves the number for the child process to bind.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Each run starts the program in its own temporary folder and tries its API until a status request
// gets 200. A run that never gets there adds no sample, so the printed n can be lower than `runs`.
void coldStarts(int runs)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        QDir().mkpath(root.filePath(QStringLiteral("tmp")));
        QDir().mkpath(root.filePath(QStringLiteral("runtime")));
        // The runtime folder must be accessible to its owner alone, as the XDG rules ask and Qt
        // checks.
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        env.insert(QStringLiteral("TARVEX_HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const quint16 port = freePort();
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        // Started before the process, so the sample includes launching the program as well as its
        // own start-up.
        timer.start();
        process.start(QStringLiteral(TEFSTATION_PROGRAM),
                      {QStringLiteral("--no-gui"), QStringLiteral("--http-port"), QString::number(port)});
        const QString certificatePath =
            home + QStringLiteral("/AppData/") + QLatin1String(LocalApiCertificate::kCertificateFileName);
        bool answered = false;
        // Ends at the first 200, after 20 seconds, or once QProcess reports that the child is not
        // running. The time limit is tested between attempts, not during one.
        while (!answered && timer.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
            QFile file(certificatePath);
            if (file.open(QIODevice::ReadOnly)) {
                const QSslCertificate certificate(file.readAll(), QSsl::Pem);
                // The file may be absent or only partly written at this moment; either way the
                // next round reads it again. The certificate has to come first, since the client
                // can trust the server only through it.
                if (!certificate.isNull()) {
                    Client client(port, certificate);
                    int status = 0;
                    client.send(QStringLiteral("/v1/status"), {}, {}, &status);
                    answered = status == 200;
                }
            }
            // Keeps the loop from spinning; the pause can add about 2 ms to a sample.
            if (!answered)
                QThread::msleep(2);
        }
        if (answered)
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        process.kill(); // by its pid
        // Waits for the killed child to end before `process` and then `root` are destroyed, so the
        // folder is removed after its user has gone.
        process.waitForFinished(10000);
    }
    report("cold start of TefStation --no-gui to its first status", samples);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before anything else is created, so whatever reads the variable later gets the temporary
    // folder. The cold-start children get their own value instead.
    qputenv("TARVEX_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (argc > 1 && QByteArray(argv[1]) == "--cold-starts") {
        // Without a count it makes 9 runs. Text that is not a number converts to 0 and is raised
        // to 1.
        coldStarts(argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 9);
        return 0;
    }
    const int sales = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    UnitOfWork::setDbPath(home.filePath(QStringLiteral("bench.db")));

    auto callbacks = std::make_shared<HttpServiceCallbacks>();
    auto device = std::make_shared<PaymentDeviceSimulator>(callbacks, nullptr);
    // The device and, below, the facade get waiting functions that return at once, so simulated
    // pauses do not enter the samples.
    device->setSleepFunction([](std::chrono::milliseconds) {});
    device->useTestCards();
    FacadeParameters parameters;
    parameters.callbacks = callbacks;
    parameters.device = device;
    parameters.gateway = std::make_shared<StatefulGatewaySimulator>();
    parameters.tms = std::make_shared<TmsSimulator>();
    PaymentFacade facade(parameters);
    facade.setSleeper([](int) {});
    // Built after the facade and before the service that takes it. Locals are destroyed in
    // reverse, so the service goes first, then the adapter, then the facade.
    PaymentFacadeAdapter port(facade);

    const auto tls = LocalApiCertificate::generate();
    WebService service(port, *callbacks, nullptr, 0);
    service.setTlsMaterial(*tls);
    if (!service.startServer()) {
        std::fprintf(stderr, "the API did not start\n");
        return 1;
    }
    // Created only after the server has started, because the port is read from the running service
    // and the trusted certificate is the one it was just given.
    Client client(service.serverPort(), tls->certificate);

    client.send(QStringLiteral("/v1/status")); // connection and TLS session set up once
    std::vector<double> status;
    for (int i = 0; i < 2000; ++i)
        status.push_back(timed([&] { client.send(QStringLiteral("/v1/status")); }));
    report("/v1/status", status);

    // The sales below run only after this succeeds. The test is a plain text match, so it depends
    // on the answer having no space after the colon.
    const QByteArray init = client.send(QStringLiteral("/v1/pinpad/init"),
                                        R"({"applicationName":"bench","applicationVersion":"1.0","activationCode":"777777777"})");
    if (!init.contains("\"success\":true")) {
        std::fprintf(stderr, "initialisation failed: %s\n", init.constData());
        return 1;
    }
    std::vector<double> polls;
    int finished = 0;
    for (int sale = 0; sale < sales; ++sale) {
        QByteArray answer;
        // The first request of a sale carries its data, and its time is counted along with the
        // polls. The number completes the id and the JSON: sale 3 ends with
        // "merchantChargeId":"bench-3"}.
        polls.push_back(timed([&] {
            answer = client.send(QStringLiteral("/v1/charge/authorization"),
                                 R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"bench-)"
                                     + QByteArray::number(sale) + "\"}");
        }));
        // An empty body asks for the progress of the sale already sent. The limit of 100000 polls
        // keeps a sale that never reports FINISHED from holding the program forever.
        for (int i = 0; i < 100000 && !answer.contains("\"FINISHED\""); ++i)
            polls.push_back(timed([&] { answer = client.send(QStringLiteral("/v1/charge/authorization")); }));
        // Counts the sale from its last answer, whether the loop ended by FINISHED or by the
        // limit.
        finished += answer.contains("\"success\":true") ? 1 : 0;
    }
    report("sale polled through the API (time per poll request)", polls);
    std::printf("%-58s %d of %d approved\n", "", finished, sales);

    // A stored administrator password at cost 12, as the screens store it.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws the salt from the system's own source.
    crypt_gensalt_rn("$2b$", 12, nullptr, 0, salt, sizeof salt);
    // The braces zero the structure, which the crypt functions require before its first use.
    crypt_data data{};
    UnitOfWork().configRepository()->setValue(QStringLiteral("admPass"),
                                              QString::fromLatin1(crypt_rn("902741", salt, &data, sizeof data)));
    // The password is scrambled with the activation code the terminal keeps (the header's only
    // when it keeps none).
    const QString kept = UnitOfWork().configRepository()->value(QStringLiteral("activationCode"));
    // The same key goes into the activationCode header and into the scrambling, so both sides work
    // from one number. With nothing kept, both use 4242.
    const quint32 key = kept.isEmpty() ? 4242u : kept.toUInt();
    const QList<QPair<QByteArray, QByteArray>> checked{
        {"applicationVersion", "1.4.0"},
        {"activationCode", QByteArray::number(key)},
        {"AdministrativePassword", QByteArray::number(EncryptionHelper().simpleNumberEncrypt(902741, key))}};
    int firstStatus = 0;
    // Timed alone because it is the request that pays for the bcrypt check. The status is printed
    // so that a refused password is not mistaken for a fast check.
    const double first = timed([&] { client.send(QStringLiteral("/v1/status"), {}, checked, &firstStatus); });
    std::printf("%-58s %7.3f ms (status %d)\n", "first checked request (bcrypt cost 12)", first, firstStatus);
    std::vector<double> checkedSamples;
    // Sends the very same headers as the first request, so these samples show the cost once the
    // password is known.
    for (int i = 0; i < 1000; ++i)
        checkedSamples.push_back(timed([&] { client.send(QStringLiteral("/v1/status"), {}, checked); }));
    report("checked request, password accepted before", checkedSamples);

    coldStarts(5);
    return 0;
}
