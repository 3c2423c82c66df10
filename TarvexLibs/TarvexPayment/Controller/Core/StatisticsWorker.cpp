/*
 * Keeps one row of usage counters per acquirer and sends those rows to the terminal-management
 * service. The three updateDatabase overloads turn a payment, cancellation or confirmation answer
 * into increments through addToRow, so the first answer that counts for an acquirer creates its
 * row. pushStatistics reads the rows back one acquirer at a time, sends each with the device's
 * terminal data and removes it once accepted, so counting starts again from zero. The mutex covers
 * just the replaceable device and sleeper; it is held neither during database work nor during a
 * send.
 */
#include "TarvexPayment/Controller/Core/StatisticsWorker.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QThread>

#include <utility>

namespace tarvex {
namespace {

// The card declined, at the end of chip processing, a charge the issuer had approved: the charge
// was reversed.
constexpr int chipDeclinedAfterApprovalError = -1962;

// Reads the acquirer's row (a new one with zero counters when it has none), lets `change` add to
// it and stores it.
template<typename Change>
bool addToRow(const UnitOfWork &unitOfWork, AcquirerEnum::CODE acquirer, Change change)
{
    const auto repository = unitOfWork.Statistics();
    std::optional<Entities::Statistics> stored = repository->getStatisticsByAcquirer(acquirer);
    if (stored) {
        // The change works on a local copy, so nothing is stored until the update runs, and its
        // result is what the caller gets.
        change(*stored);
        return repository->update(*stored);
    }
    // A new row goes through the same change as a stored one, so an acquirer's first payment
    // leaves totalTransactionsInitiated at 0 + 1 = 1.
    Entities::Statistics row;
    row.setacquirerId(static_cast<quint32>(acquirer));
    change(row);
    return repository->insert(row).ok;
}

QString firstHardwareAddress()
{
    // Takes the first interface that is not loopback, in Qt's order and whether or not it is up;
    // the result is empty when there is none.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack))
            return interface.hardwareAddress();
    }
    return {};
}

// Fills the fields that stay the same for all acquirers of one push; copyCounters then writes the
// acquirer id and counters into the same object.
TmsDataContracts::StatisticsRequest baseRequest(const PushStatisticsRequest &request,
                                                const GetTerminalInfoResponse &info)
{
    TmsDataContracts::StatisticsRequest statistics;
    statistics.operationIdentifier = static_cast<OperationIdentifierType::CODE>(request.operationIdentifier);
    statistics.source = info.deviceType;
    statistics.macAddress = firstHardwareAddress();
    // Drops each lower-case v, not just a leading one: a text like v1.2.3 goes out as 1.2.3.
    statistics.tefVersion = LibraryVersion::text().remove(QLatin1Char('v'));
    statistics.checkoutModel = request.checkoutModel;
    statistics.pinpadModel = info.model;
    statistics.pinpadAppVersion = info.manufacturerVersion.isEmpty() ? info.osVersion : info.manufacturerVersion;
    statistics.abecsVersion = info.specVersion;
    statistics.checkOutId = request.checkoutId;
    statistics.terminalSerialNumber = info.serialNumber;
    statistics.osCheckoutVersion = QSysInfo::productVersion();
    statistics.clientVersion = request.clientVersion;
    statistics.kernelVersionIcc = info.kernelVersion;
    statistics.kernelVersionContactless = info.contactlessVersion;
    statistics.kernelVersionEmvCtlsPayPassMasterCard = info.masterContactlessVersion;
    statistics.kernelVersionEmvCtlsPayWaveVisa = info.visaContactlessVersion;
    statistics.kernelVersionEmvCtlsAmericanExpress = info.amexContactlessVersion;
    statistics.kernelVersionEmvCtlsDiscover = info.discoverContactlessVersion;
    statistics.kernelVersionEmvCtlsPure = info.pureContactlessVersion;
    statistics.capabilities.supportsCtls = info.contactlessSupported;
    statistics.capabilities.displayType = static_cast<qint8>(info.displayType);
    return statistics;
}

// Has to assign each counter that is sent, because pushStatistics reuses one request for all
// acquirers: a counter left out here would carry the previous acquirer's value into the next
// request.
void copyCounters(const Entities::Statistics &row, TmsDataContracts::StatisticsRequest &request)
{
    request.acquirerId = static_cast<AcquirerEnum::CODE>(row.getacquirerId());
    request.totalMagneticCardReadings = row.gettotalMagneticCardReadings();
    request.totalIccInserted = row.gettotalIccInserted();
    request.totalContactlessEmvInserted = row.gettotalContactlessEmvInserted();
    request.totalTransactionsDeniedOffline = row.gettotalTransactionsDeniedOffline();
    request.totalTransactionsInitiated = row.gettotalTransactionsInitiated();
    request.totalTransactionsCompleted = row.gettotalTransactionsCompleted();
    request.totalReversals = row.gettotalReversals();
    request.totalCredit = row.gettotalCredit();
    request.totalDebit = row.gettotalDebit();
    request.totalCancelations = row.gettotalCancelations();
    request.totalPreAuthorizations = row.gettotalPreAuthorizations();
    request.totalVoucher = row.gettotalVoucher();
}

} // namespace

// The unit of work is held by reference and must outlive the worker. The default sleeper blocks
// the thread that calls the push.
StatisticsWorker::StatisticsWorker(std::shared_ptr<IPaymentDevice> paymentDevice, std::shared_ptr<ITms> tms,
                                   UnitOfWork &unitOfWork)
    : m_paymentDevice(std::move(paymentDevice))
    , m_tms(std::move(tms))
    , m_unitOfWork(unitOfWork)
    , m_sleeper([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
{
}

StatisticsWorker::~StatisticsWorker() = default;

void StatisticsWorker::setPaymentDevice(std::shared_ptr<IPaymentDevice> paymentDevice)
{
    QMutexLocker lock(&m_mutex);
    m_paymentDevice = std::move(paymentDevice);
}

void StatisticsWorker::setSleeper(Sleeper sleeper)
{
    QMutexLocker lock(&m_mutex);
    m_sleeper = std::move(sleeper);
}

// Hands out its own shared pointer, so a running push keeps its device alive without the lock even
// if setPaymentDevice swaps in another meanwhile.
std::shared_ptr<IPaymentDevice> StatisticsWorker::paymentDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_paymentDevice;
}

bool StatisticsWorker::updateDatabase(const LibDataContracts::ConfirmResponse &response) const
{
    // An unconfirmed answer leaves the counters alone; the payment itself was counted as initiated
    // by the PayResponse overload.
    if (response.acquirer == AcquirerEnum::UNDEFINED || !response.confirmed)
        return false;
    return addToRow(m_unitOfWork, response.acquirer, [](Entities::Statistics &row) {
        row.settotalTransactionsCompleted(row.gettotalTransactionsCompleted() + 1);
    });
}

bool StatisticsWorker::updateDatabase(const LibDataContracts::CancelResponse &response) const
{
    if (response.acquirer == AcquirerEnum::UNDEFINED)
        return false;
    const EntryType::CODE entry = response.entryType;
    return addToRow(m_unitOfWork, response.acquirer, [entry](Entities::Statistics &row) {
        row.settotalCancelations(row.gettotalCancelations() + 1);
        // A cancellation adds at most one card reading, and both stripe kinds share a counter.
        // Other entry types raise the cancellation counter alone.
        switch (entry) {
        case EntryType::MAGNETIC_STRIPE:
        case EntryType::CONTACTLESS_MAGNETIC_STRIPE:
            row.settotalMagneticCardReadings(row.gettotalMagneticCardReadings() + 1);
            break;
        case EntryType::EMV:
            row.settotalIccInserted(row.gettotalIccInserted() + 1);
            break;
        case EntryType::CONTACTLESS_EMV:
            row.settotalContactlessEmvInserted(row.gettotalContactlessEmvInserted() + 1);
            break;
        default:
            break;
        }
    });
}

bool StatisticsWorker::updateDatabase(const LibDataContracts::PayResponse &response) const
{
    // Declined payments count as initiated too. A payment whose acquirer is undefined is also
    // counted, in a row under that id.
    return addToRow(m_unitOfWork, response.acquirer, [&response](Entities::Statistics &row) {
        row.settotalTransactionsInitiated(row.gettotalTransactionsInitiated() + 1);
        // These are attempts, not payments, so one payment can add several: two chip tries and one
        // tap add 2 to totalIccInserted and 1 to totalContactlessEmvInserted.
        row.settotalMagneticCardReadings(row.gettotalMagneticCardReadings() + response.magneticStripeAttempts);
        row.settotalIccInserted(row.gettotalIccInserted() + response.chipAttempts);
        row.settotalContactlessEmvInserted(row.gettotalContactlessEmvInserted() + response.contactlessAttempts);
        // Without a charge, a single error -1962 counts as a reversal. Otherwise a missing or
        // false isApproved counts as denied offline, so -1962 next to a second error with
        // isApproved unset lands there. An approved answer with neither a charge nor that lone
        // error moves neither counter.
        if (!response.charge) {
            if (response.errors.size() == 1 && response.errors.front().errorCode == chipDeclinedAfterApprovalError)
                row.settotalReversals(row.gettotalReversals() + 1);
            else if (!response.isApproved || !*response.isApproved)
                row.settotalTransactionsDeniedOffline(row.gettotalTransactionsDeniedOffline() + 1);
        }
        // Counted on top of the payment type: a pre-authorization on credit raises both
        // totalPreAuthorizations and totalCredit.
        if (response.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION)
            row.settotalPreAuthorizations(row.gettotalPreAuthorizations() + 1);
        switch (response.paymentType) {
        case PaymentType::CREDIT:
            row.settotalCredit(row.gettotalCredit() + 1);
            break;
        case PaymentType::DEBIT:
            row.settotalDebit(row.gettotalDebit() + 1);
            break;
        case PaymentType::VOUCHER:
            row.settotalVoucher(row.gettotalVoucher() + 1);
            break;
        default:
            break;
        }
    });
}

PushStatisticsResponse StatisticsWorker::pushStatistics(const PushStatisticsRequest &request) const
{
    qDebug() << "== StatisticsWorker::pushStatistics";
    PushStatisticsResponse result;
    const auto repository = m_unitOfWork.Statistics();
    const QSet<AcquirerEnum::CODE> acquirers = repository->getAcquirers();
    // Checked before the device, so a push with nothing stored succeeds even when no PIN pad is
    // connected.
    if (acquirers.isEmpty()) {
        result.success = true;
        return result;
    }

    const std::shared_ptr<IPaymentDevice> device = paymentDevice();
    if (!device)
        throw Exception(Exception::CODE(-1999), QStringLiteral("No PIN pad for the statistics"));
    TmsDataContracts::StatisticsRequest statistics = baseRequest(request, device->getTerminalInfo());
    // Until an answer says otherwise nothing has failed (a row may be gone since the set was read).
    result.success = true;
    // The sleeper is copied under the lock and called without it, so a pause of seconds does not
    // hold up the setters.
    Sleeper sleeper;
    {
        QMutexLocker lock(&m_mutex);
        sleeper = m_sleeper;
    }

    // A QSet has no defined order, so which acquirers were already sent when a push stops early
    // can differ between runs.
    for (const AcquirerEnum::CODE acquirer : acquirers) {
        const std::optional<Entities::Statistics> row = repository->getStatisticsByAcquirer(acquirer);
        if (!row)
            continue; // deleted since the set was read: nothing left to send for it
        copyCounters(*row, statistics);
        bool accepted = false;
        // An acquirer refused on all three tries costs two pauses, 2 x 3000 = 6000 ms, as none
        // follows the last try. An exception is not retried: it ends the push at once, and rows
        // accepted before it stay deleted.
        for (int attempt = 1; attempt <= pushTries; ++attempt) {
            const TmsDataContracts::StatisticsResponse answer = m_tms->pushStatistics(statistics);
            // Overwritten on each try, so a refusal followed by an acceptance ends as success.
            result.success = answer.success;
            if (answer.success) {
                // Once one acquirer's answer asks for new tables the flag stays set, whatever
                // later answers say.
                result.needEmvTableUpdate = result.needEmvTableUpdate || answer.needEmvTableUpdate;
                // The row goes as soon as it is accepted; if it stayed, the next push would send
                // the same counts again.
                repository->remove(*row);
                result.sent = true;
                accepted = true;
                break;
            }
            if (attempt < pushTries)
                sleeper(retryPauseMs);
        }
        // Stops at the first acquirer that is refused on its last try; its row and those not yet
        // reached stay stored for a later push. If an earlier acquirer was accepted, the result
        // has sent true and success false.
        if (!accepted)
            return result;
    }
    return result;
}

} // namespace tarvex
