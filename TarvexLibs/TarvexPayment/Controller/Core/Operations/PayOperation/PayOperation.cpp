/*
 * Runs one card payment from the request to the answer. processOperation links the step handlers
 * into a chain and walks it itself, so that an abort kept by abortPay, which may come from another
 * thread, can end the payment between two steps. Certain card-reading errors start the whole chain
 * again through restart(), up to a limit; other errors are collected in the payment data, after
 * which a reversal that is owed is stored and the finalize step runs. The payment data outlives
 * the attempts, while the handlers are built anew for each.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/ReferralHelper.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/AcquirerRestrictionsTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ChangeEmvParametersTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/CheckCardEventTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/DataEncryptionTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinalizeTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetAutomobileDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetBoardingDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardBrandTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPinTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPrePaymentDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnlineTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/InitializeTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/MagneticStripeTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/OwedReversal.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PositiveConfirmationTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ReferralTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/SelectAcquirerTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/TypedTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/UpdateRequestTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ValidateProductsTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>
#include <QMetaEnum>

#include <thread>

namespace tarvex {

namespace {

template <typename Enum>
QString enumName(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

bool isInstallmentTypeDefined(InstallmentType::CODE type)
{
    return type != InstallmentType::UNDEFINED && type != InstallmentType::NONE;
}

// Why a payment ended with a PIN-pad status, for the log. A cancellation is the card holder's
// only when it came from the PIN pad: an abort (the screens' X, the point of sale's or the local
// API's) or an operator who left the update request's screens without the amount ends it too,
// with the same status and the same text on the PIN pad.
QString endedBecause(const AbecsResult &result, const PayOperationTransactionData &data, bool inUpdateRequest)
{
    if (result.code == AbecsResult::ST_CANCEL && data.abortState->requested)
        return QStringLiteral("Operação abortada: cancelada pelo operador ou pelo ponto de venda.");
    if (result.code == AbecsResult::ST_CANCEL && inUpdateRequest)
        return QStringLiteral("Operação cancelada pelo operador.");
    return result.operatorMessage();
}

[[noreturn]] void refuse(int code, const QString &text)
{
    throw Exception(Exception::CODE(code), text);
}

// Card-reading refusals after which the cardholder presents the card another way.
bool asksForAnotherCard(int code)
{
    return code == -1982 || code == -1981 || code == -1977 || code == -1964 || code == -1956;
}

// Kept out of asksForAnotherCard because its restart also turns contactless reading off.
constexpr int kChipRequiredAfterContactless = -1954;
constexpr int kErrorDisplayMs = 2000;

} // namespace

// The abort state is made here and not with the payment data, so that abortPay works before
// processOperation was called.
PayOperation::PayOperation(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                           std::shared_ptr<IGateway> gateway, std::shared_ptr<ITms> tms, UnitOfWork &unitOfWork,
                           StatusCallback statusCallback, ApprovalCallback approvalCallback)
    : m_device(std::move(device))
    , m_callbacks(std::move(callbacks))
    , m_gateway(std::move(gateway))
    , m_tms(std::move(tms))
    , m_unitOfWork(unitOfWork)
    , m_statusCallback(std::move(statusCallback))
    , m_approvalCallback(std::move(approvalCallback))
    , m_abortState(std::make_shared<PayAbortState>())
{
}

PayOperation::~PayOperation() = default;

void PayOperation::setSleepFunction(SleepFunction sleep)
{
    m_sleep = std::move(sleep);
}

// Returns true or throws; false is not an outcome. Credit is the one type that may have
// installments or pre-authorise, so the other types are dealt with first.
bool PayOperation::validateOperation(const PayOperationRequest &request) const
{
    const bool credit = request.paymentType == PaymentType::CREDIT;
    const bool installments = isInstallmentTypeDefined(request.installmentType);
    const PayOperationTypeEnum::CODE operation = request.operationType;
    const QString unexpectedNsu = QStringLiteral("ID da transação não deveria estar presente");
    const QString tooFewInstallments =
        QStringLiteral("Installment type defined, but installment number smaller than expected.");

    // Applies to all payment types: NONE with 2 installments is refused, NONE with 1 passes, and
    // UNDEFINED with 2 is not caught here.
    if (request.installmentNumber > 1 && request.installmentType == InstallmentType::NONE)
        refuse(-1976, QStringLiteral("Transaction has installments, but installment type not defined."));

    // ASK_USER lands here too, since it is not CREDIT: a request that leaves the type open can be
    // neither an installment sale nor a pre-authorisation.
    if (!credit) {
        if (installments)
            refuse(-1974, QStringLiteral("Only credit transactions shall have installments."));
        if (operation != PayOperationTypeEnum::AUTHORIZATION)
            refuse(-1980, QStringLiteral("Pre authorization shall be of type credit."));
        if (!request.originalNsu.isEmpty())
            refuse(-1980, unexpectedNsu);
        return true;
    }

    // A credit sale of type MERCHANT needs at least 2 installments: 1 gives -1972. With UNDEFINED
    // the number is not tested.
    if (operation == PayOperationTypeEnum::AUTHORIZATION) {
        if (installments && request.installmentNumber <= 1)
            refuse(-1972, tooFewInstallments);
        if (!request.originalNsu.isEmpty())
            refuse(-1980, unexpectedNsu);
        return true;
    }

    if (request.installmentType == InstallmentType::ISSUER)
        refuse(-1980, QStringLiteral("Pre authorization installment type can't be of type issuer"));
    if (request.installmentType == InstallmentType::MERCHANT && request.installmentNumber <= 1)
        refuse(-1972, tooFewInstallments);
    if (operation == PayOperationTypeEnum::PRE_AUTHORIZATION && !request.originalNsu.isEmpty())
        refuse(-1980, unexpectedNsu);
    // Just the presence of the NSU is settled here; its digits are checked by
    // InitializeTransactionHandler::normalizedNsu when the chain starts.
    if ((operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
         || operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        && request.originalNsu.isEmpty())
        refuse(-1980, QStringLiteral("ID da transação anterior está ausente"));
    return true;
}

// Runs one attempt and, through restart(), calls itself for the next, so the answer of the last
// attempt is handed back through the earlier ones.
LibDataContracts::PayResponse PayOperation::processOperation(const PayOperationRequest &constRequest)
{
    // The payment adjusts its own request as it goes (contactless permission after a chip
    // demand, the justified original NSU, the chosen payment type), and the payment state refers
    // to it. The caller hands over a request object of its own for that purpose.
    PayOperationRequest &request = const_cast<PayOperationRequest &>(constRequest);

    // Declared before the handlers that take them, so they are destroyed after them.
    TransactionEncryptionHelper encryptionHelper(m_device);
    ReferralHelper referralHelper(m_device, encryptionHelper);

    InitializeTransactionHandler initialize(m_device, m_gateway, m_unitOfWork);
    GetPrePaymentDataTransactionHandler prePayment(m_device, m_tms);
    CheckCardEventTransactionHandler cardEvent(m_device);
    GetCardTransactionHandler card(m_device, m_gateway);
    GetCardBrandTransactionHandler brand(m_device);
    ValidateProductsTransactionHandler validateProducts;
    UpdateRequestTransactionHandler updateRequest;
    SelectAcquirerTransactionHandler selectAcquirer;
    AcquirerRestrictionsTransactionHandler restrictions;
    // A second object, because a handler has a single next link and this step stands at two places
    // in the chain.
    ValidateProductsTransactionHandler validateProductsAgain;
    TypedTransactionHandler typed(m_device);
    GetBoardingDataTransactionHandler boarding(m_device);
    GetAutomobileDataTransactionHandler automobile(m_device);
    MagneticStripeTransactionHandler stripe(m_device);
    GetPinTransactionHandler pin(m_device, encryptionHelper);
    ChangeEmvParametersTransactionHandler emvParameters(m_device);
    GoOnChipTransactionHandler chip(m_device, m_gateway, encryptionHelper);
    PositiveConfirmationTransactionHandler confirmation(m_device, referralHelper);
    DataEncryptionTransactionHandler encryption(m_device, encryptionHelper);
    GoOnlineTransactionHandler online(m_device, m_gateway, m_unitOfWork);
    ReferralTransactionHandler referral(m_device, m_gateway, referralHelper, &m_unitOfWork);
    FinishChipTransactionHandler finishChip(m_device, m_gateway, &m_unitOfWork);
    FinalizeTransactionHandler finalize(m_device, m_callbacks, m_gateway, m_unitOfWork);
    if (m_sleep) {
        initialize.setSleepFunction(m_sleep);
        online.setSleepFunction(m_sleep);
    }

    // Made on the first attempt and reused by restarts, which is how the fallback flags and read
    // counters reach the next attempt. It stays tied to the first request object, the one
    // restart() passes on.
    if (!m_data) {
        m_data = std::make_unique<PayOperationTransactionData>(
            request, [this](TransactionStatus::CODE status) { setStatus(status); }, m_approvalCallback);
        // An abort accepted before the payment started stays: the operation is made for this one
        // payment.
        m_data->abortState = m_abortState;
    }
    PayOperationTransactionData &data = *m_data;

    // setNext returns the next link to build on, so the list is in running order; moving an entry
    // changes what the later steps find in the payment data.
    BaseHandler<PayOperationTransactionData> *link = &initialize;
    for (BaseHandler<PayOperationTransactionData> *step : std::initializer_list<BaseHandler<PayOperationTransactionData> *>{
             &prePayment, &cardEvent, &card, &brand, &validateProducts, &updateRequest, &selectAcquirer, &restrictions,
             &validateProductsAgain, &typed, &boarding, &automobile, &stripe, &pin, &emvParameters, &chip,
             &confirmation, &encryption, &online, &referral, &finishChip, &finalize})
        link = link->setNext(step);

    cardEvent.setLastCheckEventResponse(data, std::move(request.checkEventResponse));
    qDebug().noquote() << "payRequest.operationType: " + enumName(request.operationType);

    const bool mayRestart = m_restarts < kMaxRestarts;
    // Declared outside the try so that the catch blocks can tell which step threw; it stays null
    // when an abort ends the attempt before its first step.
    const BaseHandler<PayOperationTransactionData> *running = nullptr;
    try {
        // The chain, with a look at the kept abort before each step up to the charge: a PIN-pad
        // reply that crossed the abort ends the payment here instead of carrying it on. The
        // online step itself closes the abort when the charge leaves.
        bool beforeCharge = true;
        for (BaseHandler<PayOperationTransactionData> *step = &initialize; step != nullptr; step = step->next()) {
            if (beforeCharge)
                data.abortState->endIfRequested();
            // Cleared after the look above, so the abort is still checked once right before the
            // online step. From then on the referral, chip and finalize steps are reached whatever
            // the abort flag says, because the charge may have left.
            if (step == &online)
                beforeCharge = false;
            running = step;
            step->handleRequest(data);
        }
        return answer();
    } catch (const AbecsResult &e) {
        // A stripe data error restarts the payment until typed entry is the fallback; with
        // typedFallback set, the same code ends it.
        if (e.code == AbecsResult::ST_MCDATAERR && !data.cardData.typedFallback && mayRestart) {
            // Comes before the message, so that an abort asked for while it shows is accepted.
            openNextAttempt();
            showError(e.displayMessage());
            const TmsDataContracts::AcquirerRestrictions limits = request.emvTables.acquirerRestrictions();
            // With a fallbackCounter of 3, 2 reads leave the stripe in use and 3 switch to typed
            // entry. The test for a negative count comes first because quint8(-1) is 255 and would
            // count as a limit long reached.
            if (data.magneticStripeReads >= 0 && quint8(data.magneticStripeReads) >= limits.fallbackCounter)
                data.cardData.typedFallback = true;
            return restart(request);
        }
        // The update request is the sale's front end asking its operator (amount, type,
        // installments); a cancellation there is the operator's.
        qCritical().noquote() << "ERROR:" << e.code << "(" + endedBecause(e, data, running == &updateRequest) + ")";
        data.errors.emplace_back(e.code, e.displayMessage());
    } catch (const Exception &e) {
        if (asksForAnotherCard(e.code) && mayRestart) {
            openNextAttempt();
            showError(e.displayMessage());
            // An EMV read leaves the card in the reader; it has to come out before the next
            // attempt asks for a card.
            if (data.cardData.cardEntryType == EntryType::EMV)
                m_device->removeCard(e.displayMessage());
            return restart(request);
        }
        if (e.code == kChipRequiredAfterContactless && mayRestart) {
            // The declined charge does not stand: the attempt with the chip has its own abort
            // window, from the message on.
            openNextAttempt();
            showError(e.displayMessage());
            data.cardData.contactlessFallback = true;
            // The next attempt gets this same request object, so it starts with contactless
            // reading off.
            request.allowContactless = false;
            return restart(request);
        }
        qCritical().noquote() << "ERROR:" << e.code << "(" + QString::fromUtf8(e.what()) + ")";
        data.errors.emplace_back(e);
    } catch (const std::exception &e) {
        // The answer carries the general code -2000; the exception's own text goes to the log.
        const Exception error(Exception::CODE(-2000));
        qCritical().noquote() << "ERROR:" << error.code << "(" + QString::fromUtf8(e.what()) + ")";
        data.errors.emplace_back(error);
    } catch (...) {
        const Exception error(Exception::CODE(-2000));
        qCritical().noquote() << "ERROR:" << error.code << "(" + QString::fromUtf8(error.what()) + ")";
        data.errors.emplace_back(error);
    }

    // The owed reversal is written before the finalize step, so that step already finds the row
    // marked and a stop in between does not lose it. finalize is the chain's last link, so no
    // other step follows it.
    storeOwedReversal();
    finalize.handle(data);
    return answer();
}

// Called before the error message of an ended attempt. The flag makes abortPay disregard the ended
// attempt's status until setStatus clears it with the next status reported. The two locks are
// taken one after the other, not nested, so the order in which abortPay takes them does not
// matter.
void PayOperation::openNextAttempt()
{
    m_abortState->reopenForNextAttempt();
    std::lock_guard lock(m_mutex);
    m_betweenAttempts = true;
}

LibDataContracts::PayResponse PayOperation::restart(const PayOperationRequest &request)
{
    // Counted before the recursion, which bounds its depth: with a limit of 2, mayRestart is true
    // for counts 0 and 1, so at most 3 attempts are made.
    ++m_restarts;
    // An abort kept meanwhile ends the next attempt before its first step, with the finalize step
    // alone: it must find nothing of the ended attempt (a declined charge would be shown again).
    m_data->resetToInitialState();
    qInfo() << "Restarting the payment," << m_restarts << "of" << kMaxRestarts;
    return processOperation(request);
}

LibDataContracts::PayResponse PayOperation::answer() const
{
    LibDataContracts::PayResponse response;
    PayOperationTransactionDataMapper::toLibDataContractsPayResponse(*m_data, response);
    // Success is nothing more than an empty error list, so the mapper has to run first to fill it.
    response.success = response.errors.empty();
    return response;
}

void PayOperation::showError(const QString &text) const
{
    m_device->display(text, kErrorDisplayMs, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
}

void PayOperation::storeOwedReversal() const
{
    const PayOperationTransactionData &data = *m_data;
    // A known charge id needs no further test: its reversal is noted whatever the operation or the
    // row's state.
    if (!data.reversalChargeId.isEmpty()) {
        OwedReversal::store(*m_data, m_unitOfWork);
        return;
    }
    // A new charge whose row was stored (so the request may have left) and that fails without
    // the gateway's charge in hand is answered as failed: the charge must not stand.
    const PayOperationTypeEnum::CODE operation = data.payRequest.operationType;
    // Increments and captures are left out: their data.transaction is the original
    // pre-authorisation's row, and marking it would owe a reversal of the original.
    const bool newCharge =
        operation == PayOperationTypeEnum::AUTHORIZATION || operation == PayOperationTypeEnum::PRE_AUTHORIZATION;
    // An id of 0 means the row was not stored. A row the online step already marked
    // PENDING_REVERSAL is no longer PENDING, so it is not written twice.
    if (newCharge && !data.charge && data.transaction && data.transaction->getId() != 0
        && data.transaction->getoperationStatus() == OperationStatus::PENDING)
        OwedReversal::store(*m_data, m_unitOfWork);
}

TransactionStatus::CODE PayOperation::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void PayOperation::setStatus(TransactionStatus::CODE status)
{
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_betweenAttempts = false;
    }
    qInfo().noquote() << "PayOperation::setStatus..." + enumName(status);
    // Called with the mutex released, so a callback may call status() or abortPay() without
    // locking it twice.
    if (m_statusCallback)
        m_statusCallback(status, statusText(status));
}

// An abort is taken up while the status is GETTING_PIN or numerically lower, between two attempts,
// or while a card is being read. The comparison rests on the order of the TransactionStatus
// values, so reordering them changes when an abort is accepted.
bool PayOperation::abortPay() const
{
    TransactionStatus::CODE current;
    bool betweenAttempts;
    {
        // Both values are copied under one lock so that they belong to the same moment.
        std::lock_guard lock(m_mutex);
        current = m_status;
        betweenAttempts = m_betweenAttempts;
    }
    qInfo().noquote() << "Aborting operation..." + enumName(current);
    // Between two attempts the status is the ended attempt's, not a step of the next one.
    if (!betweenAttempts && int(current) > int(TransactionStatus::GETTING_PIN) && !m_abortState->readingCard)
        return false;
    // Refused once the attempt's charge request may have left: the sale then ends as the gateway
    // answers.
    if (!m_abortState->request())
        return false;
    qInfo() << "Try to abort operation...";
    // Sent after the abort was kept: when the PIN pad's interrupted command returns, the look
    // before the next step already finds it.
    m_device->requestAbort();
    return true;
}

bool PayOperation::abortRequested() const
{
    return m_abortState->requested;
}

QString PayOperation::statusText(TransactionStatus::CODE status)
{
    switch (status) {
    case TransactionStatus::STARTING_TRANSACTION:
        return QStringLiteral("INICIANDO TRANSAÇÃO");
    case TransactionStatus::CHARGING_TABLES:
        return QStringLiteral("ATUALIZANDO TABELAS");
    case TransactionStatus::CHECK_CARD_EVENT:
        return QStringLiteral("AGUARDANDO CARTÃO");
    case TransactionStatus::GETTING_PIN:
        return QStringLiteral("AGUARDANDO INSERÇÃO DO PIN");
    case TransactionStatus::PROCESSING_ONLINE:
        return QStringLiteral("PROCESSANDO TRANSAÇÃO");
    case TransactionStatus::PROCESSING_REVERSION:
        return QStringLiteral("TRANSAÇÃO NEGADA PELO CARTÃO. REVERTENDO TRANSAÇÃO");
    case TransactionStatus::WAITING_REMOVE_CARD:
        return QStringLiteral("AGUARDANDO REMOÇÃO DO CARTÃO");
    case TransactionStatus::FINISHED:
        return QStringLiteral("TRANSAÇÃO FINALIZADA");
    // Statuses without a text of their own share this one.
    default:
        return QStringLiteral("PROCESSANDO...");
    }
}

} // namespace tarvex
