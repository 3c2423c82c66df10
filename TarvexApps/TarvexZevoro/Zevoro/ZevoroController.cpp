#include "TarvexZevoro/Zevoro/ZevoroController.h"

#include "TarvexZevoro/Zevoro/ZevoroMapper.h"

#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"
#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/Authenticator.h"
#include "TarvexZevoro/HttpService/PayRequestBook.h"
#include "TarvexZevoro/OperationAbort.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

namespace tarvex::zevoro {

namespace {

constexpr int kNsuNotFound = -2992;
// The merchant transaction id of a sale's answer, by which a confirmation or undo names its sale.
constexpr int kSaleReference = 27;

QString displayTextOf(int code)
{
    return Exception(Exception::CODE(code)).displayMessage();
}

// Waits for the future in a nested event loop: the screens, the tray and the file watchers stay
// live meanwhile.
template<typename T>
T waitFor(QFuture<T> future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    return future.result();
}

// Runs a library call. The facade's operations answer with errors rather than throw, but the
// PIN-pad services and the unexpected do throw: what leaves the call becomes an error of the answer.
template<typename Response, typename Work>
Response guarded(Work work)
{
    try {
        return work();
    } catch (const BaseMessage &caught) {
        qCritical() << "ERROR:" << caught;
        Response failed;
        failed.errors.push_back(Models::Error(caught.code, caught.displayMessage()));
        return failed;
    } catch (...) {
        qCritical() << "Unknown exception caught!";
        Response failed;
        failed.errors.push_back(Models::Error(Exception(Exception::CODE(-2000))));
        return failed;
    }
}

// Runs a library call on the global thread pool, guarded: nothing it throws reaches the main thread.
template<typename Response, typename Work>
Response runGuarded(Work work)
{
    return waitFor(QtConcurrent::run(QThreadPool::globalInstance(), [work]() -> Response { return guarded<Response>(work); }));
}

// Compares the partner token without telling by its timing how much of it matched.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray hashA = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray hashB = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(hashA.constData(), hashB.constData(), size_t(hashA.size())) == 0;
}

// The commands that drive the PIN pad: they hold the facade's gate until answered.
bool needsPinpad(const QString &command)
{
    return command == QLatin1String("CRT") || command == QLatin1String("CNC") || command == QLatin1String("NCN")
           || command == QLatin1String("CDP");
}

bool has(const ZevoroMap &map, int field)
{
    return map.contains(field) && !map.value(field).isEmpty();
}

ZevoroMap fieldsOf(std::initializer_list<std::pair<int, QString>> entries)
{
    ZevoroMap fields;
    for (const auto &[field, value] : entries)
        fields.insert(field, {value});
    return fields;
}

ZevoroMap operationCancelled()
{
    return fieldsOf({{30, QStringLiteral("OPERAÇÃO CANCELADA")}});
}

ZevoroMap namedSaleNotFound(const ZevoroMap &request)
{
    qWarning().noquote() << firstValue(request, Field::Command)
                         << "names by 027 no sale of the files waiting for its confirmation or undo: refused, "
                            "nothing changed";
    return fieldsOf({{Field::Result, QStringLiteral("1")},
                     {Field::OperatorMessage, QStringLiteral("CAMPO 027: VENDA NÃO ENCONTRADA")}});
}

// The answer of a "CNF" or "NCN" that names a sale undone since its approval: nothing to confirm or
// undo, and the operator told what became of it.
ZevoroMap namedSaleUndone(const ZevoroMap &request)
{
    qWarning().noquote() << firstValue(request, Field::Command)
                         << "names a sale approved and undone since: answered undone, nothing changed";
    return fieldsOf({{Field::Result, QStringLiteral("1")}, {Field::OperatorMessage, PayRequestBook::undoneMessage()}});
}

// The answer of a "CNF" or "NCN" that names a sale confirmed already (by the point of sale, on the
// screens' pending list, through the local API): the sale stands charged. A confirmation is the
// one made already; an undo comes too late for it.
ZevoroMap namedSaleConfirmed(const ZevoroMap &request)
{
    const QString command = firstValue(request, Field::Command);
    if (command == QLatin1String("CNF")) {
        qInfo().noquote() << "CNF names a sale confirmed already: answered confirmed, nothing sent";
        return fieldsOf({{Field::Result, QStringLiteral("0")}});
    }
    qWarning().noquote() << command << "names a sale confirmed already: refused, the sale stands charged";
    return fieldsOf({{Field::Result, QStringLiteral("1")},
                     {Field::OperatorMessage, QStringLiteral("TRANSAÇÃO JÁ CONFIRMADA: NÃO PODE SER DESFEITA")}});
}

// The answer of a "CNF" or "NCN" that names a sale the settlement gave up once its acquirer's
// resolution period had run out: never confirmed, and no longer the terminal's to confirm or undo.
ZevoroMap namedSaleGivenUp(const ZevoroMap &request)
{
    qWarning().noquote() << firstValue(request, Field::Command)
                         << "names a sale given up unconfirmed after its acquirer's resolution period: answered "
                            "given up, nothing changed";
    return fieldsOf({{Field::Result, QStringLiteral("1")},
                     {Field::OperatorMessage, QStringLiteral("VENDA ABANDONADA SEM CONFIRMAÇÃO: PRAZO ESGOTADO")}});
}

// The answer of a "CNF" or "NCN" that names a confirmed sale whose cancellation was sent and whose
// outcome is not stored (the program ended before it was written): the settlement looks it up at
// the gateway, after which the same request is told what became of the sale.
ZevoroMap namedSaleCancelationUnsettled(const ZevoroMap &request)
{
    qWarning().noquote() << firstValue(request, Field::Command)
                         << "names a sale whose cancellation waits for the gateway's word: refused, nothing changed";
    return fieldsOf({{Field::Result, QStringLiteral("1")},
                     {Field::OperatorMessage, QStringLiteral("CANCELAMENTO EM VERIFICAÇÃO: ENVIE DE NOVO MAIS TARDE")}});
}

// An approved sale whose confirmation was taken, and that still stands charged.
bool confirmedAndStanding(const Entities::Transaction &stored)
{
    return stored.getisApproved() && !stored.getchargeNsu().isEmpty()
           && stored.getoperationStatus() == OperationStatus::PROCESSED && !PayRequestBook::undoneAfterApproval(stored)
           && !stored.getgivenUp() && !stored.getcancelationSent();
}

// The answer of an administrative menu left without a method.
ZevoroMap leftWithoutMethod()
{
    return fieldsOf({{Field::Result, QStringLiteral("1")},
                     {Field::OperatorMessage, AbecsResult(AbecsResult::CODE(13)).displayMessage()}});
}

} // namespace

ZevoroController::ZevoroController(PaymentFacadePort &facade, AppsContainer &container, ZevoroFileManager &fileManager)
    : QObject(nullptr), m_facade(facade), m_container(container), m_fileManager(fileManager)
{
    registerZevoroMap();
    connect(&m_fileManager, &ZevoroFileManager::newRequest, this, &ZevoroController::handleNewRequest);
    connect(&m_facade, &PaymentFacadePort::initOperationResponseChanged, this, [this] {
        if (m_facade.isInitialized())
            emit initialized();
    });
    if (LauncherApp *launcher = m_container.launcherApp.get()) {
        // The screens open the activation app when they start (it brings the library up, and
        // asks the operator what the first start needs).
        m_activationOpen = true;
        // The exchange starts (again) when the activation closes. The activation app's own
        // connections stay: the launcher's pages keep bindings to it for the whole session.
        connect(launcher, &LauncherApp::appClosed, this, [this](AppIdEnum::CODE appId) {
            if (appId == AppIdEnum::ACTIVATION) {
                m_activationOpen = false;
                m_fileManager.listen();
            }
        });
        // A method's end with no menu open (a page of the start-up ended) empties the screens as
        // a menu's end does; a menu's own end hides them from its wait (processAdminMethod).
        connect(this, &ZevoroController::adminMethodFinished, launcher, [this, launcher] {
            if (m_adminMenu == 0)
                emit launcher->hide();
        });
        connect(launcher, &LauncherApp::abort, this, &ZevoroController::abort);
        // Told from the local API's thread: handled on this one.
        if (ActivationApp *activation = m_container.activationApp.get())
            connect(activation, &ActivationApp::activatedThroughTheApi, this,
                    &ZevoroController::leadToThePasswordPage, Qt::QueuedConnection);
    }
    // Whatever undid a sale (the screens, the local API, the settlement) changed the stored rows:
    // an answer of it still waiting unread is looked at again, on this thread.
    connect(&m_facade, &PaymentFacadePort::pendingTransactionsChanged, this,
            &ZevoroController::reviseSaleAnswersWaiting, Qt::QueuedConnection);
    m_fileManager.listen();
}

ZevoroController::~ZevoroController() = default;

bool ZevoroController::commandInProgress() const
{
    return m_handling || m_fileManager.commandInProgress();
}

void ZevoroController::handleNewRequest(const ZevoroMap &request)
{
    m_handling = true;
    m_answersASale = false;
    ZevoroMap answer;
    const auto config = m_facade.getUnitOfWork()->configRepository();

    // A wrong partner token is reported, but the command still runs.
    if (request.contains(738)) {
        const QString stored = config->value(QStringLiteral("partnerapptoken"));
        const QString given = firstValue(request, 738);
        if (!stored.isEmpty() && sameSecret(stored, given))
            config->setValue(QStringLiteral("partnerapptoken"), given);
        else
            appendValue(answer, 30, displayTextOf(-1940));
    }
    for (int field : {Field::Command, Field::Identifier}) {
        if (request.contains(field))
            answer.insert(field, request.value(field));
    }
    if (has(request, 735))
        config->setValue(QStringLiteral("partnerappname"), firstValue(request, 735));
    if (has(request, 736))
        config->setValue(QStringLiteral("partnerappversion"), firstValue(request, 736));

    if (const QString reason = notReadyReason(); !reason.isEmpty()) {
        answer.insert(Field::Result, {QStringLiteral("1")});
        appendValue(answer, Field::OperatorMessage, reason);
    } else if (needsPinpad(firstValue(request, Field::Command)) && !(m_ticket = m_facade.beginOperation())) {
        qWarning() << "A point-of-sale command was refused: another operation holds the PIN pad";
        answer.insert(Field::Result, {QStringLiteral("1")});
        // 030 is what the point of sale shows its operator: the refusal's display text, as the
        // other refusals of the exchange give theirs.
        appendValue(answer, Field::OperatorMessage, displayTextOf(OperationGate::kRefusalCode));
    } else {
        switchCommand(request, answer);
    }

    if (!answer.contains(Field::Result))
        answer.insert(Field::Result, {QStringLiteral("1")});
    // A failed answer never says it succeeded, and a blank text would leave the operator no line.
    const QString defaultMessage = firstValue(answer, Field::Result) == QStringLiteral("0")
                                       ? QStringLiteral("OPERACAO REALIZADA COM SUCESSO.")
                                       : QStringLiteral("OPERACAO NAO REALIZADA.");
    auto message = answer.find(Field::OperatorMessage);
    if (message != answer.end()) {
        if (!message.value().isEmpty())
            message.value().first() = message.value().first().simplified();
        if (message.value().isEmpty() || message.value().first().isEmpty())
            message.value() = QStringList{defaultMessage};
    } else {
        answer.insert(Field::OperatorMessage, {defaultMessage});
    }
    if (m_answersASale && firstValue(answer, Field::Result) == QStringLiteral("0") && has(answer, Field::Nsu)) {
        // Those the point of sale has taken since are forgotten.
        m_saleAnswersWaiting.removeIf([this](const ZevoroMap &earlier) { return !m_fileManager.answerWaits(earlier); });
        m_saleAnswersWaiting.append(answer);
    }
    m_answersASale = false;
    m_fileManager.saveResponse(answer, false);
    m_ticket.reset();
    m_handling = false;
}

bool ZevoroController::openActivationIsRequired() const
{
    const Authenticator *authenticator = m_container.authenticator.get();
    return !m_facade.isInitialized() || !authenticator || !authenticator->passwordIsSet()
           || authenticator->resetRequested();
}

QString ZevoroController::notReadyReason()
{
    // A request taken as the stop came would start what the end then waits for.
    if (m_ending)
        return QStringLiteral("TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR");
    const QString reason = startNotDoneReason();
    if (reason.isEmpty())
        return {};
    qWarning().noquote() << QStringLiteral("A point-of-sale request is answered at once, not done: the terminal "
                                           "cannot serve it until the operator ends the start on the screens (%1)")
                                .arg(reason);
    // The start on the screens (the library's start-up, the activation, the first password or the
    // change of the one the service sent) is the operator's to end, and may take any time: the
    // request never waits for it. The password's page comes back if the operator closed it; a
    // start-up that ended without bringing the library up is started again; an activation on the
    // screens already is left as it is.
    if (!leadToThePasswordPage() && !m_activationOpen)
        openTheActivation();
    return reason;
}

bool ZevoroController::leadToThePasswordPage()
{
    const Authenticator *authenticator = m_container.authenticator.get();
    if (m_ending || !authenticator || !m_facade.isInitialized())
        return false;
    const bool firstPassword = !authenticator->passwordIsSet();
    if (!firstPassword && !authenticator->resetRequested())
        return false;
    if (m_activationOpen) {
        // The activation on the screens leads to the change by itself: its start-up ends there.
        if (firstPassword)
            emit firstPasswordDue();
        return true;
    }
    qInfo() << (firstPassword ? "The terminal has no administrator password: the screens ask the operator for the "
                                "first one"
                              : "The terminal-management service asked for a new administrator password: the "
                                "screens ask the operator to change it");
    // Its entry goes to the password page that is due, the terminal being activated and brought up.
    openTheActivation();
    return true;
}

void ZevoroController::openTheActivation()
{
    LauncherApp *launcher = m_container.launcherApp.get();
    if (!launcher || m_activationOpen)
        return;
    m_activationOpen = true;
    if (!launcher->openApp(AppIdEnum::ACTIVATION, {}))
        m_activationOpen = false;
}

QString ZevoroController::startNotDoneReason() const
{
    if (!openActivationIsRequired())
        return {};
    const ActivationApp *activation = m_container.activationApp.get();
    const Authenticator *authenticator = m_container.authenticator.get();
    QString reason;
    if (!m_facade.isInitialized()) {
        reason = activation && !activation->isActivated()
                     ? QStringLiteral("TERMINAL NÃO ATIVADO: ATIVE-O NAS TELAS")
                     : QStringLiteral("TERMINAL NÃO INICIALIZADO: AGUARDE O INÍCIO NAS TELAS E TENTE DE NOVO");
    } else if (authenticator && !authenticator->passwordIsSet()) {
        reason = QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS");
    } else if (authenticator && authenticator->resetRequested()) {
        reason = QStringLiteral("TROQUE A SENHA DO ADMINISTRADOR NAS TELAS");
    } else {
        reason = displayTextOf(-1000);
    }
    return reason;
}

void ZevoroController::switchCommand(const ZevoroMap &request, ZevoroMap &answer)
{
    const QString command = firstValue(request, Field::Command);
    ZevoroMap fields;
    if (command == QStringLiteral("ATV"))
        fields = handleCheckActivityRequest(request);
    else if (command == QStringLiteral("CRT"))
        fields = handlePaymentRequest(request);
    else if (command == QStringLiteral("CNC"))
        fields = handleCancelationRequest(request);
    else if (command == QStringLiteral("CNF"))
        fields = handleConfirmationRequest(request);
    else if (command == QStringLiteral("NCN"))
        fields = handleReversalRequest(request);
    else if (command == QStringLiteral("CDP"))
        fields = handleCapturePersonalDataRequest(request);
    else if (command == QStringLiteral("ADM"))
        fields = handleAdminRequest(request);
    else
        fields = fieldsOf({{Field::Result, QStringLiteral("1")},
                           {Field::OperatorMessage, QStringLiteral("COMANDO DESCONHECIDO")}});
    merge(answer, fields);
}

std::shared_ptr<Models::AbstractResponseModel> ZevoroController::payOperation(LibDataContracts::PayRequest &payRequest)
{
    std::shared_ptr<Models::AbstractResponseModel> result;
    if (PaymentApp *app = m_container.paymentApp.get()) {
        try {
            result = waitFor(app->pay(payRequest, m_ticket));
        } catch (...) {
            qCritical() << "The sale ended without an answer";
        }
    }
    // The screens close the sale app they opened for it when it ends, and only that app: the
    // pages under it (the activation's, the start-up's pending list) stay.
    return result;
}

ZevoroMap ZevoroController::handleCheckActivityRequest(const ZevoroMap &)
{
    return fieldsOf({{Field::Result, QStringLiteral("0")}});
}

namespace {

ZevoroMap saleFields(const std::shared_ptr<Models::AbstractResponseModel> &result, const ZevoroMap &request)
{
    if (auto qrCode = std::dynamic_pointer_cast<QRCodeDataContracts::QRCodeResponse>(result))
        return ZevoroMapper::fromQRCodePaymentResult(*qrCode, request);
    if (auto card = std::dynamic_pointer_cast<LibDataContracts::PayResponse>(result))
        return ZevoroMapper::fromPaymentResult(*card, request);
    return operationCancelled();
}

} // namespace

ZevoroMap ZevoroController::handlePaymentRequest(const ZevoroMap &request)
{
    ZevoroMap fields = ZevoroMapper::checkPayRequest(request);
    if (fields.isEmpty()) {
        LibDataContracts::PayRequest payRequest = ZevoroMapper::toPayRequest(request);
        fields = saleFields(payOperation(payRequest), request);
    }
    m_lastSaleNsu = firstValue(fields, Field::Nsu);
    m_answersASale = true;
    return fields;
}

std::optional<Entities::Transaction> ZevoroController::storedSaleOf(const ZevoroMap &answer) const
{
    const QString nsu = firstValue(answer, Field::Nsu).trimmed();
    const QString reference = firstValue(answer, kSaleReference).trimmed();
    const std::shared_ptr<UnitOfWork> unitOfWork = m_facade.getUnitOfWork();
    const std::shared_ptr<TransactionRepository> transactions = unitOfWork ? unitOfWork->Transactions() : nullptr;
    if (!transactions || nsu.isEmpty())
        return std::nullopt;
    // The reference is the library's own id of the charge; a gateway may hand an NSU out again.
    std::optional<Entities::Transaction> sale =
        reference.isEmpty() ? transactions->getByChargeNSU(nsu, TransactionRepository::NsuPurpose::Confirmation)
                            : transactions->getByMerchantTransactionId(reference);
    if (!sale || sale->getchargeNsu() != nsu)
        return std::nullopt;
    return sale;
}

void ZevoroController::reviseSaleAnswersWaiting()
{
    for (qsizetype i = 0; i < m_saleAnswersWaiting.size();) {
        const ZevoroMap written = m_saleAnswersWaiting.at(i);
        if (!m_fileManager.answerWaits(written)) {
            m_saleAnswersWaiting.removeAt(i);
            continue;
        }
        const std::optional<Entities::Transaction> sale = storedSaleOf(written);
        if (!sale || !PayRequestBook::undoneAfterApproval(*sale)) {
            ++i;
            continue;
        }
        // Read approved, the sale would be booked and its goods handed over though nothing is
        // charged: the point of sale reads a sale not made instead, as the local API answers it.
        if (m_fileManager.replaceAnswer(written, ZevoroMapper::undoneSale(written, PayRequestBook::undoneMessage()))) {
            qWarning().noquote() << "The approved answer of sale NSU" << sale->getchargeNsu()
                                 << "waited unread when the sale was undone: replaced by the answer of a sale not made";
        } else if (m_fileManager.answerWaits(written)) {
            qCritical().noquote() << "The approved answer of sale NSU" << sale->getchargeNsu()
                                  << "waits unread and its sale was undone, but it could not be replaced; tried "
                                     "again at the next change of the stored sales";
            ++i;
            continue;
        } else {
            qWarning().noquote() << "Sale NSU" << sale->getchargeNsu()
                                 << "was undone after the point of sale took its approved answer; its CNF or NCN "
                                    "is told it was undone";
        }
        m_saleAnswersWaiting.removeAt(i);
    }
}

ZevoroController::NamedSale ZevoroController::namedSaleNow(const ZevoroMap &request) const
{
    const std::shared_ptr<UnitOfWork> unitOfWork = m_facade.getUnitOfWork();
    const std::shared_ptr<TransactionRepository> transactions = unitOfWork ? unitOfWork->Transactions() : nullptr;
    if (!transactions)
        return NamedSale::Other;
    std::optional<Entities::Transaction> sale;
    if (has(request, kSaleReference)) {
        const QString named = firstValue(request, kSaleReference).trimmed();
        if (!named.isEmpty())
            sale = transactions->getByMerchantTransactionId(named);
    } else if (!m_lastSaleNsu.isEmpty()) {
        sale = transactions->getByChargeNSU(m_lastSaleNsu, TransactionRepository::NsuPurpose::Confirmation);
    }
    if (!sale)
        return NamedSale::Other;
    if (PayRequestBook::undoneAfterApproval(*sale))
        return NamedSale::Undone;
    if (sale->getoperationStatus() == OperationStatus::PROCESSED && sale->getgivenUp())
        return NamedSale::GivenUp;
    if (sale->getcancelationSent() && sale->getoperationStatus() == OperationStatus::PROCESSED)
        return NamedSale::CancelationUnsettled;
    return confirmedAndStanding(*sale) ? NamedSale::Confirmed : NamedSale::Other;
}

std::optional<ZevoroMap> ZevoroController::answerByWhatBecameOfTheSale(const ZevoroMap &request) const
{
    switch (namedSaleNow(request)) {
    case NamedSale::Undone: return namedSaleUndone(request);
    case NamedSale::Confirmed: return namedSaleConfirmed(request);
    case NamedSale::GivenUp: return namedSaleGivenUp(request);
    case NamedSale::CancelationUnsettled: return namedSaleCancelationUnsettled(request);
    case NamedSale::Other: break;
    }
    return std::nullopt;
}

std::optional<QString> ZevoroController::saleNamedBy(const ZevoroMap &request) const
{
    if (!has(request, kSaleReference))
        return m_lastSaleNsu;
    // The stored rows, not what this run remembers: a sale of an earlier start, or one many
    // sales back, still holds the customer's money until its point of sale settles it.
    const QString named = firstValue(request, kSaleReference).trimmed();
    const std::shared_ptr<UnitOfWork> unitOfWork = m_facade.getUnitOfWork();
    const std::shared_ptr<TransactionRepository> transactions = unitOfWork ? unitOfWork->Transactions() : nullptr;
    const std::optional<Entities::Transaction> sale =
        transactions ? transactions->getSaleAwaitingConfirmation(named) : std::nullopt;
    if (!sale || sale->getchargeNsu().isEmpty())
        return std::nullopt;
    return sale->getchargeNsu();
}

QString ZevoroController::nsuOfTheNamedSale(const ZevoroMap &request) const
{
    if (!has(request, kSaleReference))
        return m_lastSaleNsu;
    const QString named = firstValue(request, kSaleReference).trimmed();
    const std::shared_ptr<UnitOfWork> unitOfWork = m_facade.getUnitOfWork();
    const std::shared_ptr<TransactionRepository> transactions = unitOfWork ? unitOfWork->Transactions() : nullptr;
    if (named.isEmpty() || !transactions)
        return {};
    // The row's NSU is written with its approval and never changes: the state read here is not used.
    const std::optional<Entities::Transaction> sale = transactions->getByMerchantTransactionId(named);
    return sale ? sale->getchargeNsu() : QString();
}

ZevoroMap ZevoroController::actOnTheNamedSale(const ZevoroMap &request,
                                              const std::function<ZevoroMap(const QString &nsu)> &act)
{
    // On the pool: the hold may wait for another operation's gateway round trip, and the screens
    // stay live meanwhile.
    return waitFor(QtConcurrent::run(QThreadPool::globalInstance(), [this, request, act]() -> ZevoroMap {
        try {
            // Held before the row is read, until the answer is decided: another front end's
            // confirmation or undo of the sale (or the settlement's) has either written its outcome
            // before the reads below, or waits until this one has written its own. Read without the
            // hold, a sale settled between two reads would be found neither settled nor waiting.
            const std::unique_ptr<SaleLocks::Hold> held = SaleLocks::hold(nsuOfTheNamedSale(request));
            if (const std::optional<ZevoroMap> settled = answerByWhatBecameOfTheSale(request))
                return *settled;
            const std::optional<QString> named = saleNamedBy(request);
            if (!named)
                return namedSaleNotFound(request);
            return act(*named);
        } catch (...) {
            qCritical() << "Unknown exception caught!";
            return fieldsOf({{Field::Result, QStringLiteral("1")}, {Field::OperatorMessage, displayTextOf(-2000)}});
        }
    }));
}

ZevoroMap ZevoroController::handleConfirmationRequest(const ZevoroMap &request)
{
    PaymentFacadePort &facade = m_facade;
    QString confirmedNsu;
    const ZevoroMap fields = actOnTheNamedSale(request, [&](const QString &nsu) {
        if (nsu.isEmpty())
            return fieldsOf({{Field::Result, QStringLiteral("1")}});
        const auto confirmation =
            guarded<LibDataContracts::ConfirmResponse>([&facade, nsu] { return facade.confirm(nsu); });
        if (!confirmation.confirmed) {
            // Refused because the sale was settled otherwise (its charge undone at the gateway, its
            // row written by the library meanwhile): the point of sale reads what became of the
            // sale as the row stands under the hold, not the gateway's words for the refusal.
            if (const std::optional<ZevoroMap> settled = answerByWhatBecameOfTheSale(request))
                return *settled;
        }
        ZevoroMap decided = fieldsOf({{Field::Result, confirmation.confirmed ? QStringLiteral("0") : QStringLiteral("1")}});
        if (!confirmation.confirmed && !confirmation.errors.empty())
            decided.insert(Field::OperatorMessage, {confirmation.errors.front().message});
        if (confirmation.confirmed)
            confirmedNsu = nsu;
        return decided;
    });
    // A confirmed sale can no longer be undone; one whose confirmation failed still can ("NCN").
    if (!confirmedNsu.isEmpty() && m_lastSaleNsu == confirmedNsu)
        m_lastSaleNsu.clear();
    return fields;
}

ZevoroMap ZevoroController::handleReversalRequest(const ZevoroMap &request)
{
    return handleCancelationRequestImplementation(request, true);
}

ZevoroMap ZevoroController::handleCancelationRequest(const ZevoroMap &request)
{
    return handleCancelationRequestImplementation(request, false);
}

ZevoroMap ZevoroController::handleCancelationRequestImplementation(const ZevoroMap &request, bool reversal)
{
    LibDataContracts::CancelRequest cancelRequest;
    cancelRequest.reversionReason = 0;
    cancelRequest.isReversal = false;
    PaymentFacadePort &facade = m_facade;
    if (reversal) {
        // Decided with the sale held, on the pool (see actOnTheNamedSale). The work there refers to
        // the ticket and keeps no copy: the gate is let go once the command has answered.
        const OperationGate::TicketPtr &ticket = m_ticket;
        return actOnTheNamedSale(request, [&](const QString &nsu) {
            LibDataContracts::CancelResponse response;
            if (nsu.isEmpty()) {
                response.errors.push_back(Models::Error(kNsuNotFound, QStringLiteral("NSU não encontrado")));
            } else {
                cancelRequest.nsu = nsu;
                cancelRequest.reversionReason = 3;
                cancelRequest.isReversal = true;
                response = guarded<LibDataContracts::CancelResponse>([&] {
                    const OperationGate::Scope scope(ticket);
                    return facade.cancel(cancelRequest);
                });
            }
            return ZevoroMapper::fromCancelationResult(response, request);
        });
    }
    if (has(request, Field::Nsu)) {
        const auto nsu = NsuText::padded(firstValue(request, Field::Nsu).trimmed());
        if (!nsu)
            return ZevoroMapper::invalidField(Field::Nsu);
        cancelRequest.nsu = *nsu;
    }

    LibDataContracts::CancelResponse response;
    if (cancelRequest.nsu.isEmpty()) {
        response.errors.push_back(Models::Error(kNsuNotFound, QStringLiteral("NSU não encontrado")));
    } else {
        response = runGuarded<LibDataContracts::CancelResponse>([&facade, cancelRequest, ticket = m_ticket] {
            const OperationGate::Scope scope(ticket);
            return facade.cancel(cancelRequest);
        });
    }
    return ZevoroMapper::fromCancelationResult(response, request);
}

ZevoroMap ZevoroController::handleCapturePersonalDataRequest(const ZevoroMap &request)
{
    QString kind = firstValue(request, 6);
    GetClearDataMessageIndex::CODE prompt = GetClearDataMessageIndex::CLIENT_ID;
    if (kind == QStringLiteral("F"))
        prompt = GetClearDataMessageIndex::CPF;
    else if (kind == QStringLiteral("J"))
        prompt = GetClearDataMessageIndex::CNPJ;
    else
        kind = QStringLiteral("X");

    struct Typed
    {
        QString data;
        QString error;
    };
    const PaymentFacadePort &facade = m_facade;
    const Typed typed = waitFor(QtConcurrent::run(QThreadPool::globalInstance(), [&facade, prompt, ticket = m_ticket]() -> Typed {
        const OperationGate::Scope scope(ticket);
        try {
            return {facade.getClearData(prompt, std::nullopt, std::nullopt), {}};
        } catch (const BaseMessage &caught) {
            qCritical() << "ERROR:" << caught;
            return {{}, caught.displayMessage()};
        } catch (...) {
            qCritical() << "Unknown exception caught!";
            return {{}, displayTextOf(-2000)};
        }
    }));

    ZevoroMap fields;
    fields.insert(6, {kind});
    fields.insert(Field::Result, {typed.data.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")});
    if (!typed.error.isEmpty())
        fields.insert(Field::OperatorMessage, {typed.error});
    if (!typed.data.isEmpty())
        fields.insert(7, {typed.data});
    return fields;
}

ZevoroMap ZevoroController::handleAdminRequest(const ZevoroMap &request)
{
    enum class Route { Menu, Closing, PreAuthorization } route = Route::Menu;
    if (!has(request, 11)) {
        if (has(request, 730)) {
            const int code = firstValue(request, 730).trimmed().toInt();
            route = code == 2 ? Route::PreAuthorization : code == 48 ? Route::Closing : Route::Menu;
        }
    } else {
        const int code = firstValue(request, 11).trimmed().toInt();
        route = code == 1 ? Route::Closing : code == 13 ? Route::PreAuthorization : Route::Menu;
    }
    switch (route) {
    case Route::Closing: return handleAdminClosingRequest({});
    case Route::PreAuthorization: return handleAdminPreAuthorizationRequest(request);
    case Route::Menu: break;
    }
    // The menu waits for the operator in a nested loop of this thread: opened over an operation
    // that waits there too (the activation's test sale and its undo, a sale or cancellation with
    // its pages), that operation could not end before the menu is left, holding the PIN pad and a
    // charge to undo, and a stop could not end it. Refused as the commands that need the PIN pad.
    if (m_facade.paymentInProgress()) {
        qWarning() << "A point-of-sale administrative menu was refused: another operation holds the PIN pad";
        return fieldsOf({{Field::Result, QStringLiteral("1")},
                         {Field::OperatorMessage, displayTextOf(OperationGate::kRefusalCode)}});
    }
    return processAdminMethod(false);
}

ZevoroMap ZevoroController::handleAdminClosingRequest(const ZevoroMap &requestParams)
{
    PaymentFacadePort &facade = m_facade;
    const auto report = runGuarded<LibDataContracts::ReportResponse>([&facade] { return facade.closing(); });
    // No menu's method: the point of sale's answer alone, the screens left as they are.
    return ZevoroMapper::fromReportResult(report, requestParams);
}

ZevoroMap ZevoroController::handleAdminPreAuthorizationRequest(const ZevoroMap &request)
{
    ZevoroMap fields = ZevoroMapper::checkPayRequest(request);
    if (fields.isEmpty()) {
        LibDataContracts::PayRequest payRequest = ZevoroMapper::toPayRequest(request);
        payRequest.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
        payRequest.paymentType = PaymentType::CREDIT;
        payRequest.installmentType = InstallmentType::NONE;
        payRequest.installmentNumber = 1;
        fields = saleFields(payOperation(payRequest), request);
        m_answersASale = true;
    }
    // No menu's method: its sale's pages gave the operator's pages back as a sale's do, and
    // nothing else changes on the screens.
    return fields;
}

ZevoroMap ZevoroController::handleAdminReprintRequest(const ZevoroMap &)
{
    const PaymentFacadePort &facade = m_facade;
    const auto report = runGuarded<LibDataContracts::ReportResponse>(
        [&facade] { return facade.getChargesPaginated(1, 1, std::nullopt, std::nullopt); });
    ZevoroMap fields;
    if (report.charges.empty()) {
        fields.insert(Field::Result, {QStringLiteral("1")});
        fields.insert(Field::OperatorMessage, {report.errors.empty() ? QStringLiteral("Nenhuma transação encontrada neste terminal.")
                                                                     : report.errors.front().message});
    } else {
        const LibDataContracts::PaymentResultCharge &charge = report.charges.front();
        ZevoroMapper::setTransactionType(charge, fields);
        ZevoroMapper::setReceipts(charge.merchantReceipt, charge.cardholderReceipt, fields, true);
        fields.insert(Field::Result, {QStringLiteral("0")});
    }
    emit adminMethodFinished(fields);
    return fields;
}

QVariantMap ZevoroController::handleAdminReprintRequest()
{
    return runForAPage([this] { return handleAdminReprintRequest(ZevoroMap()); });
}

ZevoroMap ZevoroController::handleAdminCancelRequest(const ZevoroMap &request)
{
    LauncherApp *launcher = m_container.launcherApp.get();
    CancelationApp *app = m_container.cancelationApp.get();
    if (!launcher || !app || !launcher->openApp(AppIdEnum::CANCELATION, {}))
        return {};
    LibDataContracts::CancelResponse response;
    try {
        response = waitFor(app->cancel(QString()));
    } catch (...) {
        response.errors.push_back(Models::Error(Exception(Exception::CODE(-2000))));
    }
    const ZevoroMap fields = ZevoroMapper::fromCancelationResult(response, request);
    emit adminMethodFinished(fields);
    return fields;
}

QVariantMap ZevoroController::handleAdminCancelRequest()
{
    return runForAPage([this] { return handleAdminCancelRequest(ZevoroMap()); });
}

QVariantMap ZevoroController::runForAPage(const std::function<ZevoroMap()> &method)
{
    ++m_pageMethodsWaiting;
    const auto done = qScopeGuard([this] {
        if (--m_pageMethodsWaiting == 0 && m_leaveMenuOncePagesReturn) {
            m_leaveMenuOncePagesReturn = false;
            // Queued: it runs once the page's handler has returned to the loop that called it.
            QMetaObject::invokeMethod(this, &ZevoroController::endWaitsForTheStop, Qt::QueuedConnection);
        }
    });
    return toVariantMap(method());
}

ZevoroMap ZevoroController::processAdminMethod(bool openedBySystray)
{
    // The tray's menu would run its methods inside the nested wait of a command, sharing the
    // PIN pad and the last sale with it: it is not opened, and the operator reads why on the
    // screens (nothing keeps the request for later).
    if (openedBySystray) {
        // Its functions need the administrator password, and there is none to type yet (or the one
        // stored is to be changed first).
        if (leadToThePasswordPage()) {
            qWarning() << "The administrative menu asked from the tray is not opened: the administrator password "
                          "is not set yet, or is to be changed; the screens ask for it";
            return {};
        }
        QString reason;
        if (m_adminMenu != 0) {
            qWarning() << "The administrative menu asked from the tray is not opened again: it is open already";
            reason = tr("O Menu Administrativo já está aberto.");
        } else if (commandInProgress() || m_facade.paymentInProgress()) {
            qWarning() << "The administrative menu asked from the tray is not opened: a command or payment is "
                          "running; the operator is told to ask again once it has ended";
            reason = tr("Há uma operação em andamento. Abra o Menu Administrativo quando ela terminar.");
        }
        if (!reason.isEmpty()) {
            emit adminMenuUnavailable(reason);
            return {};
        }
    }
    LauncherApp *launcher = m_container.launcherApp.get();
    ZevoroMap result;
    bool finished = false;
    QEventLoop loop;
    const int outerMenu = m_adminMenu;
    const bool outerAnswered = m_adminMenuAnswered;
    const int menu = ++m_adminMenusOpened;
    // Only the ends of this menu answer its wait: a menu opened over it (a request's over the
    // tray's) ends its own, and this one stays open under it. The first method's answer stands:
    // a page may still report after it (the reprint page leaves the menu once it has answered),
    // and that later answer would turn a reprint done into a cancellation.
    const auto answer = [&](const ZevoroMap &fields) {
        if (m_adminMenu != menu)
            return false;
        if (finished) {
            qWarning() << "The administrative menu was already answered; a later answer is ignored";
            return false;
        }
        result = fields;
        finished = true;
        m_adminMenuAnswered = true;
        loop.quit();
        return true;
    };
    // A method's end hides the menu's pages (the operator's pages under them come back); pages
    // closed by something else are left as that made them.
    const auto connection = connect(this, &ZevoroController::adminMethodFinished, &loop, [&](const ZevoroMap &fields) {
        if (answer(fields) && launcher)
            emit launcher->hide();
    });
    const auto left = connect(this, &ZevoroController::adminMenuLeft, &loop, [&] { answer(leftWithoutMethod()); });
    m_adminMenu = menu;
    m_adminMenuAnswered = false;
    const bool opened = launcher
                        && launcher->openApp(AppIdEnum::LAUNCHER, {{QStringLiteral("openedBySystray"), openedBySystray},
                                                                   {QStringLiteral("adminMenu"), m_adminMenu}});
    // A menu that never opened ends no method: it counts as left without one.
    if (!opened && !finished)
        finalizeAdminMenu();
    if (!finished)
        loop.exec();
    disconnect(connection);
    disconnect(left);
    // A menu opened inside another (an "ADM" request while the tray's is open) gives the wait
    // back to the outer one, still open and still waiting for its own end.
    m_adminMenu = outerMenu;
    m_adminMenuAnswered = outerAnswered;
    if (!result.contains(729))
        result.insert(729, {QStringLiteral("1")});
    return result;
}

void ZevoroController::finalizeAdminMenu()
{
    emit adminMethodFinished(leftWithoutMethod());
}

void ZevoroController::adminMenuPagesClosed(int menu)
{
    // Queued: the pages may be closing inside the emission of the menu's own answer (its end
    // hides the screens), and that answer reaches the wait first. A report of an older menu's
    // pages, closed after it ended, concerns no wait.
    QMetaObject::invokeMethod(this, [this, menu] {
        if (m_adminMenu == 0 || menu != m_adminMenu || m_adminMenuAnswered)
            return;
        qWarning() << "The administrative menu's pages were closed without a method (another app took the screen "
                      "or the window was closed): the menu counts as left";
        emit adminMenuLeft();
        // A method a page of it still waits for (the cancellation behind its password page, the
        // page gone with the others) waits no longer, so that the menu's answer can go out.
        if (m_pageMethodsWaiting > 0) {
            if (LauncherApp *launcher = m_container.launcherApp.get())
                emit launcher->back();
        }
    }, Qt::QueuedConnection);
}

void ZevoroController::endWaitsForTheStop()
{
    if (!m_ending) {
        m_ending = true;
        // Taken now, a request would start what the end then waits for.
        m_fileManager.pause();
    }
    // A method the operator chose (a cancellation holding the PIN pad) ends by the program's
    // abort and answers for itself; a menu still waiting for the choice is left without one.
    if (m_adminMenu != 0 && !m_adminMenuAnswered && !m_facade.paymentInProgress()) {
        // The menu's answer cannot go out while a method one of its pages asked for waits inside
        // the menu's wait (the cancellation behind its password page), and leaving the menu clears
        // its pages. That wait ends first; the menu is left once it has returned.
        if (m_pageMethodsWaiting > 0) {
            qWarning() << "The program ends: the method a page of the administrative menu waits for is left; the "
                          "menu is left once that wait has returned";
            m_leaveMenuOncePagesReturn = true;
            if (LauncherApp *launcher = m_container.launcherApp.get())
                emit launcher->back();
            return;
        }
        qWarning() << "The program ends: the administrative menu waiting for the operator is left without a method";
        finalizeAdminMenu();
    }
}

void ZevoroController::abort()
{
    if (m_facade.paymentInProgress()) {
        // The program's one abort, which also ends the operator's waits, the prompt pages and a
        // QR-code sale; the card library's alone when there is none.
        if (m_container.operationAbort)
            m_container.operationAbort->abort();
        else
            m_facade.abortPay();
        return;
    }
    m_facade.abortDeviceOperation();
    finalizeAdminMenu();
}

void ZevoroController::pause()
{
    m_fileManager.pause();
}

void ZevoroController::resume()
{
    m_fileManager.resume();
}

QVariantMap ZevoroController::toVariantMap(const ZevoroMap &fields)
{
    QVariantMap map;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const QString key = QStringLiteral("%1").arg(it.key(), 3, 10, QLatin1Char('0'));
        QStringList values = map.value(key).toStringList();
        values << it.value();
        map.insert(key, values);
    }
    return map;
}

} // namespace tarvex::zevoro
