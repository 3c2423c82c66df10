/*
 * Activates and deactivates the terminal for the screens, connects the PIN pad and requests the
 * MFA token. The slow calls to the facade and the terminal-management service run on the thread
 * pool, and their outcome is reported by signals in which an empty string means success. The flags
 * activated and initialized are shared between these calls: the constructor derives the first from
 * the stored merchant data, and later answers change them. Local data is wiped when no merchant
 * data is stored at the start, or once the service has accepted a deactivation.
 */
#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"

#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrent>
#include <QtQml/qqml.h>

namespace tarvex {

namespace {

// Codes of an initialisation that failed only because the PIN pad (or its Bluetooth link)
// cannot be reached: the activation itself still holds.
bool deviceUnreachable(int code)
{
    // With these codes activate() keeps the terminal marked as activated, though it still reports
    // the error.
    return code == -1999 || code == -1998;
}

// An initialisation error with this code is announced through deactivated instead of
// activationFinished.
constexpr int kTerminalDeactivated = -2003;
// Limits the calls in deactivate(), counting both those that throw and those that come back
// without a verdict.
constexpr int kDeactivationAttempts = 3;

// What a deactivation answer said, for the log: its status and errors, or that it said nothing.
QString describedAnswer(const Models::AbstractResponseModel &answer)
{
    // The parts are joined with "; " into one log entry, and simplified() folds line breaks in a
    // message so that it stays on one line.
    QStringList parts{QStringLiteral("success %1, status %2").arg(answer.success).arg(answer.statusCode)};
    for (const Models::Error &error : answer.errors)
        parts << QStringLiteral("error %1 %2").arg(error.errorCode).arg(error.message.simplified());
    if (answer.errors.empty())
        parts << QStringLiteral("no error given");
    if (!answer.traceKey.isEmpty())
        parts << QStringLiteral("trace key %1").arg(answer.traceKey);
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Work started later uses both the facade and this object, so both have to outlive it. The unit of
// work is taken as a plain pointer from the facade, which goes on owning it.
ActivationApp::ActivationApp(PaymentFacadePort &facade)
    : QObject(nullptr), m_facade(facade), m_unitOfWork(facade.getUnitOfWork().get())
{
    // QML can read the ExitCode values through this registration but cannot create an object of
    // the type.
    qmlRegisterUncreatableType<ExitCodeEnum>("Tarvex.Enums", 1, 0, "ExitCode", QStringLiteral("ExitCode is not creatable!"));
    qRegisterMetaType<QFuture<void>>("QFuture<void>");

    // Only a missing entry counts as not activated; one stored as an empty but non-null text still
    // counts as activated.
    activated = !m_unitOfWork->configRepository()->value(QStringLiteral("merchantData")).isNull();
    if (!activated)
        wipeMerchantData();
}

ActivationApp::~ActivationApp() = default;

// The unsettled transactions are looked up before InitOperation::deactivate() runs. The result
// only feeds the log entry and does not hold back the wipe.
void ActivationApp::wipeMerchantData()
{
    const QSet<OperationStatus::CODE> owed = TransactionRepository::unsettledStates();
    QStringList placeholders;
    QVariantList states;
    // Each state adds one placeholder and one bound value in the same pass, so the counts match
    // whatever order the set yields. Three states give "IN (?,?,?)".
    for (const OperationStatus::CODE state : owed) {
        placeholders << QStringLiteral("?");
        states << int(state);
    }
    const auto kept = m_unitOfWork->Transactions()->getAll(
        {QStringLiteral("WHERE operationStatus IN (%1)").arg(placeholders.join(u',')), states});
    if (!kept.empty())
        qCritical().noquote() << "Merchant data wiped; kept" << kept.size()
                              << "unsettled transactions (pending, pending confirmation or pending reversal)";
    InitOperation::deactivate(*m_unitOfWork);
}

bool ActivationApp::isActivated() const
{
    return activated;
}

// Returns before the flags have changed: the queued call runs when this object's thread next
// handles its events, even if the caller is on that thread.
void ActivationApp::takeActivationThroughTheApi()
{
    // The screens read both flags on their own thread, where this object lives: they change
    // there, between the screens' reads, and the word goes out after them.
    QMetaObject::invokeMethod(this, [this] {
        activated = true;
        initialized = true;
        emit activatedThroughTheApi();
    }, Qt::QueuedConnection);
}

bool ActivationApp::isDeviceConnected()
{
    return m_facade.isDeviceConnected();
}

// Repeats the activation with the stored code and no MFA token, so the result arrives through the
// same signals as activate().
QFuture<void> ActivationApp::init()
{
    return activate(m_unitOfWork->configRepository()->value(QStringLiteral("activationCode")), QString());
}

// Removes no date itself; it sets forceTableLoad in the configuration and leaves the loading to
// whoever reads that flag.
void ActivationApp::clearLastTableLoadDatetime()
{
    qDebug() << "ActivationApp::init, força carga de tabelas com forceTableLoad = true";
    m_unitOfWork->configRepository()->setValueBool(QStringLiteral("forceTableLoad"), true);
}

// The configuration is read on the caller's thread and the worker gets its own copy of the
// request. Stored partner values take precedence over the built-in token and the application's own
// name and version.
QFuture<void> ActivationApp::activate(const QString &activationCode, const QString &mfaToken)
{
    qDebug() << "ActivationApp::activate, montando initRequest";
    auto config = m_unitOfWork->configRepository();
    LibDataContracts::InitRequest request;
    request.applicationToken = config->value(QStringLiteral("partnerapptoken"),
                                             HttpRequestHelper::HttpRequestBuilder::getHeaderPartnerAppToken());
    request.applicationName = config->value(QStringLiteral("partnerappname"), QCoreApplication::applicationName());
    request.applicationVersion = config->value(QStringLiteral("partnerappversion"),
                                               QCoreApplication::applicationVersion());
    request.activationCode = activationCode;
    request.mfaToken = mfaToken;

    return QtConcurrent::run([this, request] {
        const LibDataContracts::InitResponse response = m_facade.init(request);
        // Success is judged by the empty error list alone.
        if (response.errors.empty()) {
            activated = true;
            initialized = true;
            emit activationFinished(QString());
            return;
        }
        const Models::Error &first = response.errors.front();
        // Any other error code marks the terminal as not activated, even if it was before. The
        // initialized flag is left as it stands.
        activated = deviceUnreachable(first.errorCode);
        const QString message = first.message.simplified();
        // The text is tested before the code, so a deactivated terminal whose error has no message
        // is reported as a general activation failure.
        if (message.isEmpty())
            emit activationFinished(tr("FALHA NA ATIVAÇÃO"));
        else if (first.errorCode == kTerminalDeactivated)
            emit deactivated(message);
        else
            emit activationFinished(message);
    });
}

// The request carries only the application's name and version, with no activation code or token.
QFuture<void> ActivationApp::connectDevice()
{
    LibDataContracts::InitRequest request;
    request.applicationName = QCoreApplication::applicationName();
    request.applicationVersion = QCoreApplication::applicationVersion();
    return QtConcurrent::run([this, request] {
        // An exception left in the future would produce no signal, so every failure is turned into
        // the same message here.
        try {
            m_facade.connectDevice(request);
            emit connectDeviceFinished(QString());
        } catch (...) {
            emit connectDeviceFinished(tr("Falha ao conectar com pinpad"));
        }
    });
}

QFuture<void> ActivationApp::createMfa(const QString &merchantDocument, const QString &phone)
{
    return QtConcurrent::run([this, merchantDocument, phone] {
        TmsDataContracts::CreateCheckoutActivationMfaResponse response;
        try {
            TmsDataContracts::CreateCheckoutActivationMfaRequest request;
            request.merchantDocument = merchantDocument;
            request.partnerSupportPhone = phone;
            response = m_facade.getTms()->createCheckoutActivationMfa(request);
        } catch (...) {
            qCritical() << "Create MFA failed!";
            // Starting from an empty response leaves no error text, so the general SMS message is
            // used below.
            response = {};
            response.success = false;
        }
        if (response.success) {
            emit createMfaFinished(QString(), response.mfaToken, response.mfaExpirationUtc.toLocalTime());
            return;
        }
        // A failed request clears only initialized; whether the terminal counts as activated does
        // not change.
        initialized = false;
        const QString error = response.errors.empty() ? QString() : response.errors.front().message.simplified();
        // The service's message serves as its own translation key, and tr() returns it unchanged
        // when no translation exists.
        emit createMfaFinished(error.isEmpty() ? tr("Falha ao enviar SMS") : tr(error.toUtf8().constData()),
                               QString(), QDateTime());
    });
}

// Up to three attempts are made, but only an exception or an answer with neither success nor
// errors leads to another. An answer that lists errors is final, even if it also claims success.
QFuture<void> ActivationApp::deactivate()
{
    return QtConcurrent::run([this] {
        bool done = false;
        for (int attempt = 0; attempt < kDeactivationAttempts; ++attempt) {
            Models::AbstractResponseModel answer;
            try {
                answer = m_facade.getTms()->deactivateTerminal();
            } catch (const BaseMessage &error) {
                qCritical().noquote() << "Deactivation failed:" << error.code << error.description();
                continue;
            } catch (const std::exception &error) {
                qCritical().noquote() << "Deactivation failed:" << error.what();
                continue;
            }
            if (answer.success && answer.errors.empty()) {
                done = true;
                break;
            }
            qCritical().noquote() << "Deactivation not accepted by the terminal-management service:"
                                  << describedAnswer(answer);
            if (answer.success || !answer.errors.empty())
                break; // refused: no retry
        }
        if (!done) {
            qCritical().noquote() << "Deactivation failed: the terminal stays activated";
            // On failure the local data is left alone, so the terminal remains usable with the
            // activation it had.
            emit deactivationFinished(Exception(Exception::CODE(-1957)).displayMessage());
            return;
        }
        qInfo().noquote() << "Terminal deactivated at the terminal-management service";
        // The wipe waits for the service's acceptance; done earlier, a refusal would leave a
        // terminal still active at the service without its merchant data.
        wipeMerchantData();
        emit deactivationFinished(QString());
    });
}

} // namespace tarvex
