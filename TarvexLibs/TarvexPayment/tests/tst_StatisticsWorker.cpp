// The per-acquirer usage counters: what each payment, cancellation and confirmation answer adds,
// and the push to the terminal-management service at shift closing (accepted, refused until the
// tries run out, nothing to send).

#include "StoredTransactionRows.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/StatisticsWorker.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"
#include "TarvexTms/TmsSimulator.h"
#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The twelve counters in the row's order.
using Counters = std::array<quint32, 12>;

// Lists the getters in the order of the Counter enumerators, so that a Counter value is also an
// index into the array. A getter moved here without moving its enumerator would make the tests
// compare one total under another's name.
Counters countersOf(const Entities::Statistics &row)
{
    return {row.gettotalMagneticCardReadings(), row.gettotalIccInserted(), row.gettotalContactlessEmvInserted(),
            row.gettotalTransactionsDeniedOffline(), row.gettotalTransactionsInitiated(),
            row.gettotalTransactionsCompleted(), row.gettotalReversals(), row.gettotalCredit(), row.gettotalDebit(),
            row.gettotalCancelations(), row.gettotalPreAuthorizations(), row.gettotalVoucher()};
}

// Unscoped on purpose of use: the names convert to array indexes, Magnetic 0 up to Voucher 11.
// Adding a counter means extending this list, countersOf() and the size of Counters together.
enum Counter { Magnetic, Icc, Contactless, DeniedOffline, Initiated, Completed, Reversals, Credit, Debit,
               Cancelations, PreAuthorizations, Voucher };

// Builds a full expected row from the counters named, with 0 for the rest, so comparing it also
// catches an increment that should not have happened. For example only({{Initiated, 1}, {Credit,
// 1}}) holds 1 at indexes 4 and 7 and 0 at the other ten.
Counters only(std::initializer_list<std::pair<Counter, quint32>> values)
{
    // The empty braces set all twelve elements to 0; without them a std::array of integers would
    // start with indeterminate values.
    Counters counters{};
    for (const auto &[counter, value] : values)
        counters[counter] = value;
    return counters;
}

// A terminal-management client whose statistics answers come from a queue (an answer or an
// exception each, oldest first) and which records every request.
class StatisticsTms : public TmsSimulator
{
public:
    std::vector<TmsDataContracts::StatisticsRequest> requests;

    // Queues one successful answer, which serves exactly one request. The flag is captured by
    // value because the lambda runs later, when pushStatistics() takes it from the queue.
    void accept(bool needEmvTableUpdate = false)
    {
        m_answers.push_back([needEmvTableUpdate]() {
            TmsDataContracts::StatisticsResponse answer;
            answer.success = true;
            answer.needEmvTableUpdate = needEmvTableUpdate;
            return answer;
        });
    }
    // Queues the given number of default-constructed answers, relying on such an answer counting
    // as not accepted. One is used up per try, so refuse(2) followed by accept() means success at
    // the third try.
    void refuse(int times)
    {
        for (int i = 0; i < times; ++i)
            m_answers.push_back([]() { return TmsDataContracts::StatisticsResponse(); });
    }
    // Queues an exception in place of an answer. The return type is spelled out because a lambda
    // that just throws would be deduced as void and would not fit the queue's function type.
    void fail(const Exception &error)
    {
        m_answers.push_back([error]() -> TmsDataContracts::StatisticsResponse { throw error; });
    }

    TmsDataContracts::StatisticsResponse pushStatistics(const TmsDataContracts::StatisticsRequest &request) override
    {
        // Recorded before the answer is chosen, so a request that ends in a refusal or an
        // exception is counted too.
        requests.push_back(request);
        // An exhausted queue answers like refuse(): a test that makes more calls than it scripted
        // sees refusals rather than a crash on front() of an empty deque.
        if (m_answers.empty())
            return {};
        // The entry is moved out and popped before it runs. If it throws, the queue has already
        // advanced and the next request gets the next entry.
        auto answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer();
    }

private:
    std::deque<std::function<TmsDataContracts::StatisticsResponse()>> m_answers;
};

// A simulated PIN pad whose terminal information the test sets, counting the requests for it.
class InfoDevice : public PaymentDeviceSimulator
{
public:
    // The base simulator gets null for both of its constructor arguments; the tests use this
    // device for the terminal information it returns and for the count of requests.
    explicit InfoDevice(GetTerminalInfoResponse info) : PaymentDeviceSimulator(nullptr, nullptr), m_info(std::move(info)) {}
    GetTerminalInfoResponse getTerminalInfo() override
    {
        ++infoRequests;
        return m_info;
    }
    int infoRequests = 0;

private:
    GetTerminalInfoResponse m_info;
};

// Gives nearly every text field a value of its own, so that a version copied into the wrong
// request field shows up in PushSendsTheCountersWithTheTerminalsIdentity. The serial number is a
// parameter because it tells two devices apart.
GetTerminalInfoResponse terminalInfo(const QString &serial)
{
    GetTerminalInfoResponse info;
    info.deviceType = DeviceType::Pinpad;
    info.model = QStringLiteral("PPC930");
    info.osVersion = QStringLiteral("OS 1.0");
    info.manufacturerVersion = QStringLiteral("002.07");
    info.specVersion = QStringLiteral("2.12");
    info.serialNumber = serial;
    info.kernelVersion = QStringLiteral("K-ICC");
    info.contactlessVersion = QStringLiteral("K-CTLS");
    info.masterContactlessVersion = QStringLiteral("K-MC");
    info.visaContactlessVersion = QStringLiteral("K-VISA");
    info.amexContactlessVersion = QStringLiteral("K-AMEX");
    info.discoverContactlessVersion = QStringLiteral("K-DISC");
    info.pureContactlessVersion = QStringLiteral("K-PURE");
    info.contactlessSupported = true;
    info.displayType = 2;
    return info;
}

class StatisticsWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, which would otherwise work on
        // a database that could not be set up.
        ASSERT_TRUE(database.isValid());
        // Replaces the waiting between tries by a note of its length in milliseconds. The tests
        // can then check the pauses and do not spend several seconds on them.
        worker.setSleeper([this](int milliseconds) { pauses.push_back(milliseconds); });
    }

    // Returns nullopt when the acquirer has no row, which keeps "no row" distinct from "a row full
    // of zeros". Comparing the result with a Counters value therefore also fails when the row was
    // not written.
    std::optional<Counters> countersOfAcquirer(AcquirerEnum::CODE acquirer) const
    {
        const auto row = database.unitOfWork->Statistics()->getStatisticsByAcquirer(acquirer);
        if (!row)
            return std::nullopt;
        return countersOf(*row);
    }

    void clearStatistics() const { database.unitOfWork->Statistics()->deleteAll({}); }

    // The order of these members matters: they are initialised as declared, and worker is built
    // from device, tms and the unit of work inside database, so those three have to come first.
    TemporaryTransactionDatabase database;
    std::shared_ptr<InfoDevice> device = std::make_shared<InfoDevice>(terminalInfo(QStringLiteral("SN-FIRST")));
    std::shared_ptr<StatisticsTms> tms = std::make_shared<StatisticsTms>();
    StatisticsWorker worker{device, tms, *database.unitOfWork};
    std::vector<int> pauses;
};

// Builds a payment answer with just the properties the counters depend on. The approval has three
// states: an empty optional leaves isApproved null (no decision at all), while false and true are
// stored as an actual decision.
LibDataContracts::PayResponse payment(AcquirerEnum::CODE acquirer, PaymentType::CODE type, bool withCharge,
                                      std::optional<bool> approved)
{
    LibDataContracts::PayResponse response;
    response.acquirer = acquirer;
    response.paymentType = type;
    if (withCharge)
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    if (approved)
        response.isApproved = std::make_shared<bool>(*approved);
    return response;
}

// Feeds one answer per case into an emptied table and compares all twelve counters of the expected
// row. The cases differ mostly in whether there is a charge, what the approval says and which
// errors are attached.
TEST_F(StatisticsWorkerTest, PaymentAnswersAddToTheirAcquirersCounters)
{
    struct PayCase
    {
        const char *name;
        LibDataContracts::PayResponse response;
        AcquirerEnum::CODE row;
        Counters expected;
    };
    // Attempts are added by their number and not as a single use: 2 magnetic, 1 chip and 3
    // contactless attempts are expected as Magnetic 2, Icc 1 and Contactless 3.
    LibDataContracts::PayResponse readings = payment(AcquirerEnum::STONE, PaymentType::DEBIT, true, true);
    readings.magneticStripeAttempts = 2;
    readings.chipAttempts = 1;
    readings.contactlessAttempts = 3;
    // No charge, not approved and error -1962 as the sole error: this combination is expected
    // under Reversals and not under DeniedOffline.
    LibDataContracts::PayResponse reversedByChip = payment(AcquirerEnum::STONE, PaymentType::CREDIT, false, false);
    reversedByChip.errors = {Models::Error(-1962, QStringLiteral("declined by the card"))};
    // The same answer with a second error. One more entry in the list is enough to move it from
    // Reversals to DeniedOffline, while Initiated and Credit stay at 1.
    LibDataContracts::PayResponse twoErrors = reversedByChip;
    twoErrors.errors.emplace_back(-1957, QStringLiteral("and another"));
    LibDataContracts::PayResponse preAuthorization = payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true);
    preAuthorization.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
    LibDataContracts::PayResponse capture = payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true);
    capture.operationType = PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;

    // Read together, the rows separate the denials: without a charge, an answer that is not
    // approved counts as DeniedOffline or as a reversal. With a charge and approval false it adds
    // neither, and an approval without a charge is no denial either.
    const PayCase cases[] = {
        {"approved credit", payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true), AcquirerEnum::STONE,
         only({{Initiated, 1}, {Credit, 1}})},
        {"card readings of the payment", readings, AcquirerEnum::STONE,
         only({{Initiated, 1}, {Debit, 1}, {Magnetic, 2}, {Icc, 1}, {Contactless, 3}})},
        {"refused before an acquirer was chosen", payment(AcquirerEnum::UNDEFINED, PaymentType::UNDEFINED, false, {}),
         AcquirerEnum::UNDEFINED, only({{Initiated, 1}, {DeniedOffline, 1}})},
        {"reversed after the chip declined", reversedByChip, AcquirerEnum::STONE,
         only({{Initiated, 1}, {Reversals, 1}, {Credit, 1}})},
        {"the chip's error among others is a denial", twoErrors, AcquirerEnum::STONE,
         only({{Initiated, 1}, {DeniedOffline, 1}, {Credit, 1}})},
        {"approved offline without a charge", payment(AcquirerEnum::STONE, PaymentType::VOUCHER, false, true),
         AcquirerEnum::STONE, only({{Initiated, 1}, {Voucher, 1}})},
        {"online answer not approved", payment(AcquirerEnum::STONE, PaymentType::DEBIT, true, false),
         AcquirerEnum::STONE, only({{Initiated, 1}, {Debit, 1}})},
        {"pre-authorisation by credit", preAuthorization, AcquirerEnum::STONE,
         only({{Initiated, 1}, {PreAuthorizations, 1}, {Credit, 1}})},
        {"incremental pre-authorisation is no pre-authorisation", capture, AcquirerEnum::STONE,
         only({{Initiated, 1}, {Credit, 1}})},
        {"PIX counts as initiated only", payment(AcquirerEnum::STONE, PaymentType::PIX, true, true),
         AcquirerEnum::STONE, only({{Initiated, 1}})},
    };
    for (const PayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Counters accumulate per acquirer, and nearly all cases use STONE; without the reset each
        // case would also see the additions of those before it.
        clearStatistics();
        EXPECT_TRUE(worker.updateDatabase(c.response));
        EXPECT_EQ(countersOfAcquirer(c.row), c.expected);
    }
}

TEST_F(StatisticsWorkerTest, CancellationAndConfirmationAnswersAddToTheirAcquirersCounters)
{
    struct EntryCase
    {
        EntryType::CODE entry;
        Counters expected;
    };
    // The reading is counted by technology: a contactless magnetic stripe goes to Magnetic, not to
    // Contactless. NONE and TYPED involve no card reading and add just the cancellation itself.
    const EntryCase entries[] = {
        {EntryType::NONE, only({{Cancelations, 1}})},
        {EntryType::MAGNETIC_STRIPE, only({{Cancelations, 1}, {Magnetic, 1}})},
        {EntryType::EMV, only({{Cancelations, 1}, {Icc, 1}})},
        {EntryType::CONTACTLESS_MAGNETIC_STRIPE, only({{Cancelations, 1}, {Magnetic, 1}})},
        {EntryType::CONTACTLESS_EMV, only({{Cancelations, 1}, {Contactless, 1}})},
        {EntryType::TYPED, only({{Cancelations, 1}})},
    };
    for (const EntryCase &c : entries) {
        SCOPED_TRACE(int(c.entry));
        clearStatistics();
        LibDataContracts::CancelResponse cancel;
        cancel.acquirer = AcquirerEnum::PAGSEGURO;
        cancel.entryType = c.entry;
        cancel.success = false; // a failed cancellation counts as well
        EXPECT_TRUE(worker.updateDatabase(cancel));
        EXPECT_EQ(countersOfAcquirer(AcquirerEnum::PAGSEGURO), c.expected);
    }

    // Emptied so that the check further down can prove that none of the three rejected answers
    // left a row behind.
    clearStatistics();
    // The acquirer stays at its default here. The entry type is set nevertheless, which shows that
    // a card reading alone does not get an answer counted.
    LibDataContracts::CancelResponse withoutAcquirer;
    withoutAcquirer.entryType = EntryType::EMV;
    EXPECT_FALSE(worker.updateDatabase(withoutAcquirer));

    LibDataContracts::ConfirmResponse confirm;
    confirm.acquirer = AcquirerEnum::STONE;
    // The two confirmations each break one condition: first the acquirer is known but nothing was
    // confirmed, then it was confirmed but the acquirer is undefined.
    confirm.confirmed = false;
    EXPECT_FALSE(worker.updateDatabase(confirm));
    confirm.acquirer = AcquirerEnum::UNDEFINED;
    confirm.confirmed = true;
    EXPECT_FALSE(worker.updateDatabase(confirm));
    EXPECT_TRUE(database.unitOfWork->Statistics()->getAcquirers().isEmpty());

    confirm.acquirer = AcquirerEnum::STONE;
    EXPECT_TRUE(worker.updateDatabase(confirm));
    EXPECT_EQ(countersOfAcquirer(AcquirerEnum::STONE), only({{Completed, 1}}));
}

// Checks that later answers are added to the existing row instead of replacing it or creating
// another. Two payments and one confirmation for STONE give Initiated 2 and Completed 1 in one
// row, and PAGSEGURO's payment stays out of it.
TEST_F(StatisticsWorkerTest, AnswersAccumulateInOneRowPerAcquirer)
{
    worker.updateDatabase(payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true));
    worker.updateDatabase(payment(AcquirerEnum::STONE, PaymentType::DEBIT, true, true));
    LibDataContracts::ConfirmResponse confirm;
    confirm.acquirer = AcquirerEnum::STONE;
    confirm.confirmed = true;
    worker.updateDatabase(confirm);
    worker.updateDatabase(payment(AcquirerEnum::PAGSEGURO, PaymentType::CREDIT, true, true));

    EXPECT_EQ(database.unitOfWork->Statistics()->getAll().size(), 2u);
    EXPECT_EQ(countersOfAcquirer(AcquirerEnum::STONE), only({{Initiated, 2}, {Credit, 1}, {Debit, 1}, {Completed, 1}}));
    EXPECT_EQ(countersOfAcquirer(AcquirerEnum::PAGSEGURO), only({{Initiated, 1}, {Credit, 1}}));
}

// With an empty table the result is success but not sent, so a caller can tell "nothing to do"
// from "delivered". The PIN pad must not be asked either, since its information is needed just for
// a request.
TEST_F(StatisticsWorkerTest, NothingToSendSucceedsWithoutAnyCall)
{
    const PushStatisticsResponse result = worker.pushStatistics({1, {}, {}, {}});
    EXPECT_FALSE(result.needEmvTableUpdate);
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(tms->requests.empty());
    EXPECT_EQ(device->infoRequests, 0);
}

TEST_F(StatisticsWorkerTest, PushSendsTheCountersWithTheTerminalsIdentity)
{
    LibDataContracts::PayResponse sale = payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true);
    sale.chipAttempts = 1;
    worker.updateDatabase(sale);
    tms->accept();

    // The three texts after the number arrive in the request as clientVersion, checkoutModel and
    // checkOutId, in that order, as the checks below show.
    const PushStatisticsResponse result =
        worker.pushStatistics({1, QStringLiteral("client 2.0"), QStringLiteral("model X"), QStringLiteral("checkout-9")});
    EXPECT_TRUE(result.sent);
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.needEmvTableUpdate);

    ASSERT_EQ(tms->requests.size(), 1u);
    const TmsDataContracts::StatisticsRequest &request = tms->requests.front();
    EXPECT_EQ(request.acquirerId, AcquirerEnum::STONE);
    EXPECT_EQ(request.operationIdentifier, OperationIdentifierType::SHIFT_TURN);
    EXPECT_EQ(request.source, DeviceType::Pinpad);
    EXPECT_EQ(request.tefVersion, QStringLiteral("1.5.10"));
    EXPECT_EQ(request.clientVersion, QStringLiteral("client 2.0"));
    EXPECT_EQ(request.checkoutModel, QStringLiteral("model X"));
    EXPECT_EQ(request.checkOutId, QStringLiteral("checkout-9"));
    EXPECT_EQ(request.pinpadModel, QStringLiteral("PPC930"));
    // The application version comes from manufacturerVersion ("002.07"), not from osVersion ("OS
    // 1.0"), which serves just as a fallback. The specification version "2.12" goes to
    // abecsVersion.
    EXPECT_EQ(request.pinpadAppVersion, QStringLiteral("002.07"));
    EXPECT_EQ(request.abecsVersion, QStringLiteral("2.12"));
    EXPECT_EQ(request.terminalSerialNumber, QStringLiteral("SN-FIRST"));
    EXPECT_EQ(request.kernelVersionIcc, QStringLiteral("K-ICC"));
    EXPECT_EQ(request.kernelVersionContactless, QStringLiteral("K-CTLS"));
    EXPECT_EQ(request.kernelVersionEmvCtlsPayPassMasterCard, QStringLiteral("K-MC"));
    EXPECT_EQ(request.kernelVersionEmvCtlsPayWaveVisa, QStringLiteral("K-VISA"));
    EXPECT_EQ(request.kernelVersionEmvCtlsAmericanExpress, QStringLiteral("K-AMEX"));
    EXPECT_EQ(request.kernelVersionEmvCtlsDiscover, QStringLiteral("K-DISC"));
    EXPECT_EQ(request.kernelVersionEmvCtlsPure, QStringLiteral("K-PURE"));
    // terminalInfo() sets nothing for these three kernels, so their fields have to stay empty
    // instead of repeating another kernel's version.
    EXPECT_TRUE(request.kernelVersionEmvCtlsJcb.isEmpty());
    EXPECT_TRUE(request.kernelVersionEmvCtlsUnionPayQuickPass.isEmpty());
    EXPECT_TRUE(request.kernelVersionEmvCtlsInteracFlash.isEmpty());
    EXPECT_EQ(request.totalTransactionsInitiated, 1u);
    EXPECT_EQ(request.totalCredit, 1u);
    EXPECT_EQ(request.totalIccInserted, 1u);
    EXPECT_EQ(request.totalDebit, 0u);
    EXPECT_TRUE(request.capabilities.supportsCtls);
    EXPECT_EQ(request.capabilities.displayType, 2);
    // The accepted row is gone: its counters start again from 0.
    EXPECT_FALSE(countersOfAcquirer(AcquirerEnum::STONE).has_value());
    EXPECT_TRUE(pauses.empty());
}

// Replaces the device after the worker was built and clears its manufacturerVersion. The request
// must carry the new serial number and fall back to "OS 1.0", and the first device must not have
// been asked.
TEST_F(StatisticsWorkerTest, PushUsesTheDeviceConnectedNowAndItsOperatingSystemVersionAsFallback)
{
    GetTerminalInfoResponse info = terminalInfo(QStringLiteral("SN-SECOND"));
    info.manufacturerVersion.clear();
    auto second = std::make_shared<InfoDevice>(info);
    worker.setPaymentDevice(second);
    worker.updateDatabase(payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true));
    tms->accept();

    worker.pushStatistics({1, {}, {}, {}});
    ASSERT_EQ(tms->requests.size(), 1u);
    EXPECT_EQ(tms->requests.front().terminalSerialNumber, QStringLiteral("SN-SECOND"));
    EXPECT_EQ(tms->requests.front().pinpadAppVersion, QStringLiteral("OS 1.0"));
    EXPECT_EQ(device->infoRequests, 0);
}

TEST_F(StatisticsWorkerTest, PushOutcomes)
{
    struct PushCase
    {
        const char *name;
        std::function<void(StatisticsTms &)> script;
        // The values stand in the order needEmvTableUpdate, sent, success. {true, true, false}
        // thus means that tables are wanted and something was delivered, but not everything.
        PushStatisticsResponse expected;
        int requests;
        // One entry per wait. An acquirer gets up to three tries with a pause between them and
        // none after the last, so three refusals leave two entries of 3000.
        std::vector<int> pauses;
        // How many of the two rows stay for the next closing.
        int rowsLeft;
    };
    const PushCase cases[] = {
        {"both accepted, the first asking for tables",
         [](StatisticsTms &t) {
             // The wish for tables comes with the first answer and is absent from the second; the
             // result must still report it.
             t.accept(true);
             t.accept(false);
         },
         {true, true, true}, 2, {}, 0},
        {"accepted at the third try",
         [](StatisticsTms &t) {
             // Three requests for the first acquirer and one for the second make the 4 expected.
             // The second needs no pause, so the list keeps its two entries.
             t.refuse(2);
             t.accept();
             t.accept();
         },
         {false, true, true}, 4, {3000, 3000}, 0},
        {"first accepted, second refused until the tries ran out",
         [](StatisticsTms &t) {
             t.accept(true);
             t.refuse(3);
         },
         {true, true, false}, 4, {3000, 3000}, 1},
        {"first refused three times: the second is not tried",
         [](StatisticsTms &t) { t.refuse(3); }, {false, false, false}, 3, {3000, 3000}, 2},
    };
    for (const PushCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the rows, the recorded requests and the pauses, but not the queued answers. Each
        // script must therefore be used up exactly by its own case, or the remainder would answer
        // the next one.
        clearStatistics();
        tms->requests.clear();
        pauses.clear();
        worker.updateDatabase(payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true));
        worker.updateDatabase(payment(AcquirerEnum::PAGSEGURO, PaymentType::DEBIT, true, true));
        c.script(*tms);

        const PushStatisticsResponse result = worker.pushStatistics({1, {}, {}, {}});
        EXPECT_EQ(result.needEmvTableUpdate, c.expected.needEmvTableUpdate);
        EXPECT_EQ(result.sent, c.expected.sent);
        EXPECT_EQ(result.success, c.expected.success);
        EXPECT_EQ(int(tms->requests.size()), c.requests);
        EXPECT_EQ(pauses, c.pauses);
        const QSet<AcquirerEnum::CODE> left = database.unitOfWork->Statistics()->getAcquirers();
        EXPECT_EQ(left.size(), c.rowsLeft);
        // Whatever stays is what was not accepted: the last acquirer asked for.
        if (c.rowsLeft == 1)
            EXPECT_TRUE(left.contains(tms->requests.back().acquirerId));
    }
}

// An exception from the service is no refusal: it reaches the caller after one request, without
// further tries, and the row stays for a later push.
TEST_F(StatisticsWorkerTest, ServiceErrorsPassToTheCallerAndKeepTheRow)
{
    worker.updateDatabase(payment(AcquirerEnum::STONE, PaymentType::CREDIT, true, true));
    tms->fail(Exception(Exception::CODE(-1959), QStringLiteral("no route")));
    EXPECT_THROW(worker.pushStatistics({1, {}, {}, {}}), Exception);
    EXPECT_TRUE(countersOfAcquirer(AcquirerEnum::STONE).has_value());

    // The row kept above is needed here, as an empty table would succeed without looking at the
    // device. The push now has to fail before it reaches the service, so the count stays at the 1
    // request made earlier.
    worker.setPaymentDevice(nullptr);
    EXPECT_THROW(worker.pushStatistics({1, {}, {}, {}}), Exception);
    EXPECT_EQ(tms->requests.size(), 1u);
}

} // namespace
