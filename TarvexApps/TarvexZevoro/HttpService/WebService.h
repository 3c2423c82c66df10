#pragma once

#include "TarvexZevoro/HttpService/HttpServiceRecords.h"
#include "TarvexZevoro/HttpService/LocalApiCertificate.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHttpServer>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex {

class AppsContainer;
class Authenticator;
class HttpServiceCallbacks;
class PaymentFacadePort;
class PaymentSdkServerV1;
class UnitOfWork;

// The local HTTPS API of the main program, on 127.0.0.1. Every request goes through one gate:
// the client's token (pinned at first use), the administrator password where the client's
// version asks for it, cross-origin preflights, the route's guards (not initialised, payment in
// progress), and then its handler.
//
// The serving thread never waits for a handler that drives the PIN pad or the servers: such
// handlers run on a worker of the API's own (one at a time, in arrival order) and the route
// answers when they end, so status, prompt answers and aborts are served meanwhile. With prompt
// relaying on, a handler runs as a job on the global thread pool and its request is answered by
// whichever comes first, the job's answer or a prompt of the payment that the client must answer.
class TARVEXZEVORO_EXPORT WebService : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 4090;
    // Clients above this version (dots removed) send the administrator password when the program
    // runs without screens.
    static constexpr int kPasswordCheckedFromVersion = 133;

    // The registration of the one relayed operation in flight.
    struct ProcessingEndpoint
    {
        // The request the job runs for (path and query).
        QString key;
        std::optional<HttpServiceResponse> answer;
        std::atomic<bool> finished{false};
        // Answers the request that waits for the job's answer or a prompt; empty when none waits
        // (the request that started the job was answered with a prompt meanwhile).
        std::function<void(const HttpServiceResponse &)> waiter;
    };

    WebService(PaymentFacadePort &facade, HttpServiceCallbacks &callbacks, std::shared_ptr<AppsContainer> apps,
               quint16 port);
    ~WebService() override;

    // The key pair to serve; without one, startServer uses the installation's own pair.
    void setTlsMaterial(const LocalApiCertificate &material);
    // TLS set-up, listening on 127.0.0.1, routes, the relay's wake-up. False when the key pair
    // is missing or the port cannot be had (the caller ends the program).
    virtual bool startServer();
    // The port listened on, 0 before start.
    quint16 serverPort() const { return m_listeningPort; }

    // Receives the framework's answer of a request, on the serving thread.
    using Respond = std::function<void(QHttpServerResponse &&)>;
    // The gate: answers through `respond` once the request has been decided, never before this
    // call has returned.
    void processRequest(const HttpServiceRequest &request, HttpServiceHandler handler, bool refuseDuringPayment,
                        bool requireInitialized, Respond respond);

    virtual std::shared_ptr<Authenticator> authenticator() const;
    void setAuthenticator(std::shared_ptr<Authenticator> authenticator);
    void setEnableUserInput(bool on) { m_enableUserInput = on; }
    bool enableUserInput() const { return m_enableUserInput; }
    QHttpServer &getHttpServer() { return m_httpServer; }
    PaymentSdkServerV1 &handlers() { return *m_handlers; }

    // A payment, a cancellation or another handler of the API is under way; the program's exit
    // waits for it.
    bool operationInFlight() const;
    // The same, but for an operation that has ended and whose end its point of sale has not
    // collected yet.
    bool operationAtWork() const;

    // With screens: why the start on the screens keeps the terminal from serving (the words the
    // request files answer with), empty once it is done. Asked on the serving thread.
    void setNotReadyReason(std::function<QString()> reason);
    // The program stops: from now on no request starts a new operation (see startRefusal).
    void stopStartingOperations();
    // What a request that would start a new operation (a payment, a pre-authorisation, a capture, a
    // cancellation, a PIN-pad command, a closing, an initialisation of a terminal not initialised)
    // is refused with now: -1968 once the program stops, -1000 while the start on the screens is
    // not done, each with the words of the request files as its description; none when it may
    // start. The held operations' own requests, confirmations, reversals, aborts, prompt answers,
    // status and lists are served as before. The initialisation is refused only once the program
    // stops: with screens the local API's initialisation may end the start on the screens.
    std::optional<Exception> startRefusal() const;

public slots:
    void socketErrorSlot(const QAbstractSocket::SocketError &error) const;

protected:
    virtual void setSocketErrorSlot() const;
    virtual void unsetSocketErrorSlot() const;
    virtual void initRoutes();

private:
    enum class AnswerKind { Handler, Unauthorized, Preflight };
    struct GateAnswer
    {
        AnswerKind kind = AnswerKind::Handler;
        HttpServiceResponse response;
    };
    // Hands a gate answer on; called once per request, from any thread.
    using Done = std::function<void(const GateAnswer &)>;
    using Answered = std::function<void(const HttpServiceResponse &)>;
    static QHttpServerResponse toFramework(const GateAnswer &answer);

    void afterPassword(const HttpServiceRequest &request, HttpServiceHandler handler, bool refuseDuringPayment,
                       bool requireInitialized, Done done);
    void dispatch(const HttpServiceRequest &request, HttpServiceHandler handler, Done done);
    // The gate's refusal of a request (HTTP 400 with the code); a payment request's refusal is
    // answered by the payment handlers, which decide what the request is (a follow-up, a
    // repetition, a new request) and answer a new one as one they refuse themselves. A busy
    // server's refusal passes: `tryAgain`.
    HttpServiceResponse refusal(const HttpServiceRequest &request, int code, const QString &text, bool tryAgain) const;
    HttpServiceResponse refusal(const HttpServiceRequest &request, const Exception &why, bool tryAgain) const;
    void handleRequestWithCallbacks(const HttpServiceRequest &request, HttpServiceHandler handler, Answered answered);
    // Answers the relayed request that waits, when a prompt or its job's answer is there.
    void wakeRelayedRequest();
    bool pinToken(const QString &token);
    // The administrator check; false refuses the request with 401.
    void checkAdministrator(const HttpServiceRequest &request, std::function<void(bool)> checked);
    bool checkPasswordSlow(const QString &password);
    bool setFirstPassword(const HttpServiceRequest &request, const QString &password);

    QHttpServer m_httpServer;
    std::unique_ptr<PaymentSdkServerV1> m_handlers;
    PaymentFacadePort &m_facade;
    HttpServiceCallbacks &m_callbacks;
    std::mutex m_tokenLock;
    QString m_pinnedToken;
    std::atomic<bool> m_enableUserInput{false};
    std::function<QString()> m_notReadyReason;
    std::atomic<bool> m_stopping{false};
    quint16 m_port = kDefaultPort;
    quint16 m_listeningPort = 0;
    bool m_guiMode = false;
    std::shared_ptr<ProcessingEndpoint> m_processingEndpoint;
    std::shared_ptr<Authenticator> m_authenticator;
    std::optional<LocalApiCertificate> m_tls;
    // Guards the processing endpoint.
    std::mutex m_lock;
    // The direct handlers that may wait for the PIN pad or a server, one at a time.
    QThreadPool m_worker;
    // The aborts: never behind the operation they stop, nor behind whatever else holds the
    // shared pool's threads.
    QThreadPool m_abortWorker;
    std::atomic<int> m_directOperations{0};
    std::atomic<int> m_relayedJobs{0};
    // The administrator checks, one at a time in arrival order.
    QThreadPool m_passwordWorker;
    // The last password that passed the bcrypt check, as a digest, with the stored hash it was
    // checked against: a poll with the same password skips the slow check.
    std::mutex m_passwordLock;
    // The configuration the gate reads (activation code, partner values, the stored hash).
    std::shared_ptr<UnitOfWork> m_unitOfWork;
    QByteArray m_acceptedDigest;
    QString m_acceptedHash;
};

} // namespace tarvex
