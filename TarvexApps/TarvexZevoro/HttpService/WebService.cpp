#include "TarvexZevoro/HttpService/WebService.h"

#include "TarvexZevoro/Authenticator.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/PaymentSdkServerV1.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Json/JsonBounds.h"
#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QCoreApplication>
#include <QPointer>
#include <QCryptographicHash>
#include <QDebug>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtConcurrent>

#include <openssl/crypto.h>

namespace tarvex {

using Builder = HttpRequestHelper::HttpRequestBuilder;
using Status = QHttpServerResponder::StatusCode;

namespace {

bool sameText(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QString storedPasswordHash(UnitOfWork &unitOfWork)
{
    return unitOfWork.configRepository()->value(QStringLiteral("admPass"));
}

// A configuration value, else the request's header of the same meaning.
QString configOrHeader(UnitOfWork &unitOfWork, const QString &key, const HttpServiceRequest &request,
                       const QString &header)
{
    const QString value = unitOfWork.configRepository()->value(key);
    return value.isEmpty() ? request.header(header) : value;
}

int clientVersion(const HttpServiceRequest &request)
{
    bool ok = false;
    const int version = request.header(QStringLiteral("applicationVersion")).remove(QLatin1Char('.')).toInt(&ok);
    return ok ? version : 0;
}

bool isPaymentRoute(const HttpServiceRequest &request)
{
    static const QSet<QString> routes{QStringLiteral("/v1/charge/authorization"),
                                      QStringLiteral("/v1/charge/preauthorization"),
                                      QStringLiteral("/v1/charge/capture")};
    return routes.contains(request.url.path(QUrl::FullyDecoded));
}

// The routes whose handlers read the request's body.
bool readsBody(const HttpServiceRequest &request)
{
    static const QSet<QString> routes{QStringLiteral("/v1/pinpad/init"), QStringLiteral("/v1/pinpad/input/datapicker")};
    return isPaymentRoute(request) || routes.contains(request.url.path(QUrl::FullyDecoded));
}

// The routes whose handlers start an operation each time they run: the PIN-pad commands and the
// closing (which may load tables into the PIN pad).
bool startsAnOperation(const QString &path)
{
    static const QSet<QString> routes{QStringLiteral("/v1/pinpad/display"), QStringLiteral("/v1/pinpad/removecard"),
                                      QStringLiteral("/v1/pinpad/input/datapicker"),
                                      QStringLiteral("/v1/pinpad/input/events"), QStringLiteral("/v1/reports/closing")};
    return routes.contains(path);
}

// The routes whose handlers tell a new operation from the held one's own requests (its follow-ups
// and repetitions, a cancellation's poll) and refuse only the new one.
bool mayStartAnOperation(const QString &path)
{
    return path == QLatin1String("/v1/charge/authorization") || path == QLatin1String("/v1/charge/preauthorization")
           || path == QLatin1String("/v1/charge/capture") || path == QLatin1String("/v1/charge/cancelation");
}

QString requestKey(const HttpServiceRequest &request)
{
    return request.url.path(QUrl::FullyDecoded) + QLatin1Char('?') + request.query.toString(QUrl::FullyEncoded);
}

} // namespace

WebService::WebService(PaymentFacadePort &facade, HttpServiceCallbacks &callbacks, std::shared_ptr<AppsContainer> apps,
                       quint16 port)
    : m_facade(facade)
    , m_callbacks(callbacks)
    , m_port(port)
    , m_guiMode(apps != nullptr)
{
    m_handlers = std::make_unique<PaymentSdkServerV1>(m_httpServer, facade, std::move(apps), callbacks);
    m_authenticator = std::make_shared<Authenticator>(facade);
    m_unitOfWork = std::make_shared<UnitOfWork>();
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    // An abort may wait for the sale it stops to end; a client that repeats it is not queued.
    m_abortWorker.setMaxThreadCount(4);
    m_passwordWorker.setMaxThreadCount(1);
    m_passwordWorker.setExpiryTimeout(-1);
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

WebService::~WebService()
{
    disconnect(&m_callbacks, nullptr, this, nullptr);
    m_worker.waitForDone();
    m_abortWorker.waitForDone();
    m_passwordWorker.waitForDone();
    // Relayed jobs refer to this object; they end when their handler does.
    while (m_relayedJobs > 0)
        QThread::msleep(5);
}

void WebService::setTlsMaterial(const LocalApiCertificate &material)
{
    m_tls = material;
}

std::shared_ptr<Authenticator> WebService::authenticator() const
{
    return m_authenticator;
}

void WebService::setAuthenticator(std::shared_ptr<Authenticator> authenticator)
{
    m_authenticator = std::move(authenticator);
}

bool WebService::operationInFlight() const
{
    return m_handlers->operationInFlight() || m_directOperations > 0 || m_relayedJobs > 0;
}

bool WebService::operationAtWork() const
{
    return m_handlers->operationAtWork() || m_directOperations > 0 || m_relayedJobs > 0;
}

void WebService::setNotReadyReason(std::function<QString()> reason)
{
    m_notReadyReason = std::move(reason);
}

void WebService::stopStartingOperations()
{
    if (!m_stopping.exchange(true))
        qInfo() << "The local API starts no new operation from now on; the held ones are still answered";
}

std::optional<Exception> WebService::startRefusal() const
{
    // The words the request files answer with, so that both front ends tell the operator the same.
    if (m_stopping) {
        const QString stopping = QStringLiteral("TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR");
        return Exception(Exception::CODE(-1968), stopping, {}, stopping);
    }
    const QString reason = m_notReadyReason ? m_notReadyReason() : QString();
    if (!reason.isEmpty())
        return Exception(Exception::CODE(-1000), reason, {}, reason);
    return std::nullopt;
}

bool WebService::startServer()
{
    if (!m_tls)
        m_tls = LocalApiCertificate::loadOrCreate(AppSettings::getProgramDataPath());
    if (!m_tls) {
        qCritical() << "The local API has no key pair; it is not started";
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_tls->certificate);
    configuration.setPrivateKey(m_tls->key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    m_httpServer.sslSetup(configuration);

    const quint16 listening = m_httpServer.listen(QHostAddress::LocalHost, m_port);
    if (listening == 0 || (m_port != 0 && listening != m_port)) {
        qDebug() << "Port" << m_port << "busy.";
        return false;
    }
    m_listeningPort = listening;
    initRoutes();
    qInfo().noquote() << "TarvexPaymentServer" << "production" << QCoreApplication::applicationVersion()
                      << QStringLiteral("https://127.0.0.1:%1").arg(m_listeningPort);
    connect(&m_callbacks, &HttpServiceCallbacks::newResponseAvailable, this, [this] { wakeRelayedRequest(); },
            Qt::DirectConnection);
    return true;
}

void WebService::initRoutes()
{
    using Method = QHttpServerRequest::Method;
    const auto methods = Method::Get | Method::Put | Method::Post | Method::Options;
    PaymentSdkServerV1 *h = m_handlers.get();
    const auto add = [&](const char *path, HttpServiceHandler handler, bool refuseDuringPayment,
                         bool requireInitialized) {
        m_httpServer.route(QString::fromLatin1(path), methods,
                           [this, handler, refuseDuringPayment, requireInitialized](const QHttpServerRequest &request,
                                                                                   QHttpServerResponder &&responder) {
                               // The answer may come later: the responder is kept, and the
                               // connection is checked before it is written to.
                               auto kept = std::make_shared<QHttpServerResponder>(std::move(responder));
                               const QPointer<QTcpSocket> socket(kept->socket());
                               processRequest(HttpServiceRequest(request), handler, refuseDuringPayment,
                                              requireInitialized, [kept, socket](QHttpServerResponse &&response) {
                                                  if (socket && socket->state() == QAbstractSocket::ConnectedState)
                                                      response.write(std::move(*kept));
                                              });
                           });
    };
    const auto bind = [h](HttpServiceResponse (PaymentSdkServerV1::*member)(const HttpServiceRequest &)) {
        return HttpServiceHandler([h, member](const HttpServiceRequest &request) { return (h->*member)(request); });
    };
    const auto bindConst = [h](HttpServiceResponse (PaymentSdkServerV1::*member)(const HttpServiceRequest &) const) {
        return HttpServiceHandler([h, member](const HttpServiceRequest &request) { return (h->*member)(request); });
    };
    add("/v1/pinpad/init",
        [this, h](const HttpServiceRequest &request) {
            bool enable = m_enableUserInput;
            HttpServiceResponse response = h->handlePinpadInit(request, enable);
            m_enableUserInput = enable;
            return response;
        },
        true, false);
    add("/v1/userInput", bind(&PaymentSdkServerV1::handleUserInput), false, true);
    add("/v1/status", bindConst(&PaymentSdkServerV1::handleGetStatus), false, false);
    add("/v1/pinpad/display", bindConst(&PaymentSdkServerV1::handleDisplay), true, true);
    add("/v1/pinpad/removecard", bindConst(&PaymentSdkServerV1::handleRemoveCard), true, true);
    add("/v1/pinpad/input/datapicker", bindConst(&PaymentSdkServerV1::handleDatapicker), true, true);
    add("/v1/pinpad/input/events", bind(&PaymentSdkServerV1::handlePinpadEvents), true, true);
    add("/v1/charge/authorization", bind(&PaymentSdkServerV1::handlePayment), false, true);
    add("/v1/charge/preauthorization", bind(&PaymentSdkServerV1::handlePreAuthorization), false, true);
    add("/v1/charge/capture", bind(&PaymentSdkServerV1::handleCapture), false, true);
    add("/v1/charge/authorization/abort", bind(&PaymentSdkServerV1::handlePaymentAbort), false, true);
    add("/v1/charge/confirmation", bind(&PaymentSdkServerV1::handleConfirmation), true, true);
    add("/v1/charge", bindConst(&PaymentSdkServerV1::handleGetChargeList), false, true);
    add("/v1/charge/pending", bindConst(&PaymentSdkServerV1::handleGetPendingChargeList), false, true);
    // Polled: its own repetitions pass; the handler refuses a new one while another operation
    // holds the PIN pad.
    add("/v1/charge/cancelation", bind(&PaymentSdkServerV1::handleCancelation), false, true);
    add("/v1/charge/reversal", bind(&PaymentSdkServerV1::handleReversal), true, true);
    add("/v1/reports/closing", bind(&PaymentSdkServerV1::handleCloseWorkShift), false, true);
}

QHttpServerResponse WebService::toFramework(const GateAnswer &answer)
{
    switch (answer.kind) {
    case AnswerKind::Unauthorized:
        return QHttpServerResponse(Status::Unauthorized);
    case AnswerKind::Preflight: {
        QHttpServerResponse response(Status::Created);
        response.addHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*"));
        response.addHeader(QByteArrayLiteral("Access-Control-Request-Headers"), httpServiceAllowedHeaders());
        response.addHeader(QByteArrayLiteral("Access-Control-Request-Method"), QByteArrayLiteral("GET,POST,OPTIONS"));
        return response;
    }
    case AnswerKind::Handler:
        break;
    }
    return answer.response.toResponse();
}

bool WebService::pinToken(const QString &token)
{
    std::lock_guard lock(m_tokenLock);
    if (m_pinnedToken.isEmpty()) {
        m_pinnedToken = token;
        return true;
    }
    return sameText(m_pinnedToken.toUtf8(), token.toUtf8());
}

void WebService::processRequest(const HttpServiceRequest &request, HttpServiceHandler handler,
                                bool refuseDuringPayment, bool requireInitialized, Respond respond)
{
    // The answer is handed to the framework on the serving thread, whichever thread produced it.
    const QPointer<WebService> self(this);
    Done done = [self, respond](const GateAnswer &answer) {
        QMetaObject::invokeMethod(
            qApp, [respond, answer] { respond(toFramework(answer)); }, Qt::QueuedConnection);
    };

    QString token = request.header(QStringLiteral("Authorization"));
    if (token.isEmpty())
        token = request.header(QStringLiteral("verazerivaduroro"));
    if (token.isEmpty() || !pinToken(token)) {
        done(GateAnswer{AnswerKind::Unauthorized, {}});
    } else if (!m_guiMode && clientVersion(request) >= kPasswordCheckedFromVersion) {
        checkAdministrator(request, [self, request, handler, refuseDuringPayment, requireInitialized, done](bool accepted) {
            if (!accepted) {
                done(GateAnswer{AnswerKind::Unauthorized, {}});
                return;
            }
            // The rest of the gate runs on the serving thread again.
            QMetaObject::invokeMethod(
                qApp,
                [self, request, handler, refuseDuringPayment, requireInitialized, done] {
                    if (self)
                        self->afterPassword(request, handler, refuseDuringPayment, requireInitialized, done);
                },
                Qt::QueuedConnection);
        });
    } else {
        afterPassword(request, std::move(handler), refuseDuringPayment, requireInitialized, done);
    }
}

void WebService::afterPassword(const HttpServiceRequest &request, HttpServiceHandler handler, bool refuseDuringPayment,
                               bool requireInitialized, Done done)
{
    if (request.method == QHttpServerRequest::Method::Options) {
        done(GateAnswer{AnswerKind::Preflight, {}});
        return;
    }
    const QString path = request.url.path(QUrl::FullyDecoded);
    const bool initialisesTheTerminal = path == QLatin1String("/v1/pinpad/init") && !m_facade.isInitialized();
    const bool starts = startsAnOperation(path) || (initialisesTheTerminal && m_stopping);
    std::optional<Exception> closed;
    if (starts || mayStartAnOperation(path)) {
        // Decided here, on the serving thread, whatever thread the handler then runs on; the
        // payment and cancellation handlers refuse with it only what would start.
        closed = startRefusal();
        m_handlers->setStartRefusal(closed);
    }
    // Refused before anything parses or walks it, whatever else would refuse it: a body nested
    // deep enough overflows the stack of whatever walks it.
    const JsonBounds bounds = JsonBounds::requestBody();
    const JsonBounds::Verdict verdict = readsBody(request) ? bounds.check(request.body) : JsonBounds::Verdict::Within;
    if (verdict != JsonBounds::Verdict::Within) {
        done(GateAnswer{AnswerKind::Handler, refusal(request, -2000, bounds.describe(verdict), false)});
        return;
    }
    if (requireInitialized && !m_facade.isInitialized()) {
        qDebug() << "Catched NOT_INITIALIZED!";
        // With screens the operator's part of the start is named, in the request files' words.
        const QString reason = m_notReadyReason ? m_notReadyReason() : QString();
        const Exception notInitialised = reason.isEmpty()
                                             ? Exception(Exception::CODE(-1000), QStringLiteral("Not initialized."))
                                             : Exception(Exception::CODE(-1000), reason, {}, reason);
        done(GateAnswer{AnswerKind::Handler, refusal(request, notInitialised, false)});
        return;
    }
    if (starts && closed) {
        qWarning().noquote() << "A request that would start an operation was refused:" << path << closed->code
                             << closed->description();
        done(GateAnswer{AnswerKind::Handler, createErrorResponse(closed->code, closed->description(), Status::BadRequest)});
        return;
    }
    if (refuseDuringPayment && m_facade.paymentInProgress()) {
        qDebug() << "Catched FORBIDDEN_OPERATION_PAYMENT_IN_PROGRESS!";
        done(GateAnswer{AnswerKind::Handler,
                        refusal(request, -1994, QStringLiteral("Forbidden operation while payment is in progress."),
                                true)});
        return;
    }
    dispatch(request, std::move(handler), std::move(done));
}

HttpServiceResponse WebService::refusal(const HttpServiceRequest &request, int code, const QString &text,
                                        bool tryAgain) const
{
    return refusal(request, Exception(Exception::CODE(code), text), tryAgain);
}

HttpServiceResponse WebService::refusal(const HttpServiceRequest &request, const Exception &why, bool tryAgain) const
{
    if (isPaymentRoute(request))
        return m_handlers->answerRefusedPayRequest(request, why, tryAgain);
    return createErrorResponse(why.code, why.description(), Status::BadRequest);
}

void WebService::dispatch(const HttpServiceRequest &request, HttpServiceHandler handler, Done done)
{
    const QString path = request.url.path(QUrl::FullyDecoded);
    static const QSet<QString> alwaysDirect{QStringLiteral("/v1/charge/authorization/abort"),
                                            QStringLiteral("/v1/userInput"), QStringLiteral("/v1/status")};
    const auto logged = [done](const HttpServiceResponse &response) {
        qDebug().noquote() << "Response body:" << StringUtils::getMaskedJson(QString::fromUtf8(response.body));
        done(GateAnswer{AnswerKind::Handler, response});
    };
    if (m_enableUserInput && !alwaysDirect.contains(path)) {
        m_callbacks.setEnabled(true);
        handleRequestWithCallbacks(request, std::move(handler), logged);
        return;
    }

    // Answered on the serving thread: they never wait for the PIN pad or a server.
    static const QSet<QString> immediate{
        QStringLiteral("/v1/userInput"),            QStringLiteral("/v1/status"),
        QStringLiteral("/v1/charge/authorization"), QStringLiteral("/v1/charge/preauthorization"),
        QStringLiteral("/v1/charge/capture"),       QStringLiteral("/v1/charge/cancelation")};
    if (immediate.contains(path)) {
        logged(handleNoexcept(request, handler));
        return;
    }

    // The abort must not queue behind the operation it is meant to stop.
    QThreadPool *pool = path == QLatin1String("/v1/charge/authorization/abort") ? &m_abortWorker : &m_worker;
    setSocketErrorSlot();
    ++m_directOperations;
    pool->start([this, request, handler, logged] {
        const HttpServiceResponse response = handleNoexcept(request, handler);
        --m_directOperations;
        logged(response);
    });
}

void WebService::handleRequestWithCallbacks(const HttpServiceRequest &request, HttpServiceHandler handler,
                                            Answered answered)
{
    std::unique_lock lock(m_lock);
    const QString key = requestKey(request);
    const auto answerNow = [&](const HttpServiceResponse &response) {
        lock.unlock();
        answered(response);
    };
    const auto busy = [&] {
        qDebug() << "catched CONCURRENT_CALL_CRASH";
        // Answered without the relay's lock: a payment request's refusal takes the handlers' own.
        lock.unlock();
        answered(refusal(request, -1958, QStringLiteral("Endpoint busy!"), true));
    };
    if (m_processingEndpoint && m_processingEndpoint->waiter)
        return busy();
    if (std::optional<HttpServiceResponse> prompt = m_callbacks.getResponse())
        return answerNow(*prompt);

    if (m_processingEndpoint && m_processingEndpoint->key != key) {
        // A job whose request was answered with a prompt and never repeated: once it has
        // finished its answer is dropped, so that it cannot hold the relay for good.
        if (!m_processingEndpoint->finished)
            return busy();
        qWarning().noquote() << "The answer of a relayed request that was not repeated is dropped:"
                             << m_processingEndpoint->key.section(QLatin1Char('?'), 0, 0);
        m_processingEndpoint.reset();
    }
    if (!m_processingEndpoint) {
        auto endpoint = std::make_shared<ProcessingEndpoint>();
        endpoint->key = key;
        m_processingEndpoint = endpoint;
        ++m_relayedJobs;
        QThreadPool::globalInstance()->start([this, endpoint, request, handler] {
            setSocketErrorSlot();
            HttpServiceResponse response = handleNoexcept(request, handler);
            {
                std::lock_guard jobLock(m_lock);
                endpoint->answer = std::move(response);
                endpoint->finished = true;
            }
            wakeRelayedRequest();
            --m_relayedJobs;
        });
    }
    // This request (the one that started the job, or its repetition) now waits for it.
    if (m_processingEndpoint->finished) {
        const HttpServiceResponse response = *m_processingEndpoint->answer;
        m_processingEndpoint.reset();
        return answerNow(response);
    }
    m_processingEndpoint->waiter = std::move(answered);
}

void WebService::wakeRelayedRequest()
{
    Answered waiter;
    HttpServiceResponse response;
    {
        std::lock_guard lock(m_lock);
        if (!m_processingEndpoint || !m_processingEndpoint->waiter)
            return;
        if (std::optional<HttpServiceResponse> prompt = m_callbacks.getResponse()) {
            response = *prompt;
            waiter = std::move(m_processingEndpoint->waiter);
            m_processingEndpoint->waiter = nullptr;
        } else if (m_processingEndpoint->finished) {
            response = *m_processingEndpoint->answer;
            waiter = std::move(m_processingEndpoint->waiter);
            m_processingEndpoint.reset();
        } else {
            return;
        }
    }
    waiter(response);
}

void WebService::setSocketErrorSlot() const
{
    QMetaObject::invokeMethod(const_cast<WebService *>(this), [this] {
        for (QTcpSocket *socket : m_httpServer.findChildren<QTcpSocket *>())
            connect(socket, &QAbstractSocket::errorOccurred, this, &WebService::socketErrorSlot, Qt::UniqueConnection);
    });
}

void WebService::unsetSocketErrorSlot() const
{
    for (QTcpSocket *socket : m_httpServer.findChildren<QTcpSocket *>())
        disconnect(socket, &QAbstractSocket::errorOccurred, this, &WebService::socketErrorSlot);
}

void WebService::socketErrorSlot(const QAbstractSocket::SocketError &error) const
{
    // A client that drops its connection while the PIN pad runs one of its commands stops that
    // command; a payment is never aborted this way (abortDeviceOperation refuses during one).
    // The client's own PIN-pad command holds the facade's gate, so paymentInProgress() cannot
    // tell it from a payment here.
    if (error != QAbstractSocket::RemoteHostClosedError || m_directOperations == 0)
        return;
    m_facade.abortDeviceOperation();
}

void WebService::checkAdministrator(const HttpServiceRequest &request, std::function<void(bool)> checked)
{
    const QString raw = request.header(QStringLiteral("AdministrativePassword"));
    if (raw.isEmpty())
        return checked(false);
    const QString key = configOrHeader(*m_unitOfWork, QStringLiteral("activationCode"), request, QStringLiteral("activationCode"));
    const QString password = QString::number(EncryptionHelper().simpleNumberDecrypt(raw.toUInt(), key.toUInt()));

    if (m_authenticator->passwordIsSet()) {
        // bcrypt takes a quarter of a second: never on the serving thread. The checks run one at
        // a time in arrival order, so each one sees the count and the lock that the earlier ones
        // left: requests beyond the limit are refused unhashed, and no accepted password is
        // taken again before a check queued ahead of it has locked.
        ++m_relayedJobs;
        m_passwordWorker.start([this, raw, password, checked] {
            const bool accepted = checkPasswordSlow(password);
            if (accepted)
                Builder::setHeaderAdministrativePassword(raw);
            --m_relayedJobs;
            checked(accepted);
        });
        return;
    }
    ++m_relayedJobs;
    QThreadPool::globalInstance()->start([this, request, raw, password, checked] {
        const bool accepted = setFirstPassword(request, password);
        Builder::setHeaderAdministrativePassword(accepted ? raw : QString());
        --m_relayedJobs;
        checked(accepted);
    });
}

bool WebService::checkPasswordSlow(const QString &password)
{
    const QString hash = storedPasswordHash(*m_unitOfWork);
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    bool known = false;
    {
        std::lock_guard lock(m_passwordLock);
        known = !m_acceptedDigest.isEmpty() && sameText(digest, m_acceptedDigest) && m_acceptedHash == hash;
    }
    // A poll with the password accepted last skips the hash, never the lock.
    if (known)
        return m_authenticator->acceptsCheckedPassword();
    if (!m_authenticator->checkPassword(password)) {
        // After a wrong password the next right one goes through the full check again, which
        // also resets the shared count of wrong passwords.
        std::lock_guard lock(m_passwordLock);
        m_acceptedDigest.clear();
        return false;
    }
    std::lock_guard lock(m_passwordLock);
    m_acceptedDigest = digest;
    m_acceptedHash = hash;
    return true;
}

bool WebService::setFirstPassword(const HttpServiceRequest &request, const QString &password)
{
    // Two first requests at once: the second checks against what the first stored.
    static std::mutex firstPassword;
    std::lock_guard lock(firstPassword);
    if (m_authenticator->passwordIsSet())
        return checkPasswordSlow(password);
    if (m_authenticator->exitsInSequence(password) || m_authenticator->allCharacteresEquals(password)) {
        qWarning() << "The first administrator password breaks the password rules; refused";
        return false;
    }
    // The password is stored only once the activation code of this same request has been
    // accepted by the terminal-management service, so that no other local program can take it.
    LibDataContracts::InitRequest init;
    init.applicationToken = configOrHeader(*m_unitOfWork, QStringLiteral("partnerapptoken"), request, QStringLiteral("partnerApptoken"));
    init.applicationName = configOrHeader(*m_unitOfWork, QStringLiteral("partnerappname"), request, QStringLiteral("applicationName"));
    init.applicationVersion =
        configOrHeader(*m_unitOfWork, QStringLiteral("partnerappversion"), request, QStringLiteral("applicationVersion"));
    init.activationCode = configOrHeader(*m_unitOfWork, QStringLiteral("activationCode"), request, QStringLiteral("activationCode"));
    init.administrativePassword = password;
    init.mfaToken = request.header(QStringLiteral("mfaToken"));
    init.contactless = true;
    Builder::setHeaderAdministrativePassword(request.header(QStringLiteral("AdministrativePassword")));
    const LibDataContracts::InitResponse response = m_facade.init(init);
    if (!response.success || !response.errors.empty()) {
        qWarning() << "The initialisation of the first checked request failed; no password is stored";
        return false;
    }
    if (!m_authenticator->resetPassword(QString(), password)) {
        qWarning() << "The first administrator password could not be stored";
        return false;
    }
    std::lock_guard cacheLock(m_passwordLock);
    m_acceptedDigest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    m_acceptedHash = storedPasswordHash(*m_unitOfWork);
    return true;
}

} // namespace tarvex
