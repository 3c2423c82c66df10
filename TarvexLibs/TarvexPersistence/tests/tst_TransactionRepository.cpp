#include "PersistenceTestSupport.h"

#include "TarvexPersistence/Model/Repositories/StatisticsRepository.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QScopeGuard>

#include <time.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

struct Row
{
    QString created{};
    int charge = ChargeStatus::AUTHORIZED;
    int operation = OperationStatus::PROCESSED;
    QString nsu{};
    QString transactionId{};
    QString captured{};
    QString canceled{};
    bool isCanceled = false;
    QString merchantChargeId{};
    bool isApproved = false;
    // Empty: "m'" and the row's amount.
    QString merchantTransactionId{};
};

QList<quint64> amountsOf(const std::vector<Entities::Transaction> &rows)
{
    QList<quint64> amounts;
    for (const auto &row : rows)
        amounts << row.getamount();
    return amounts;
}

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs);
}

} // namespace

class TransactionRepositoryTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        repository = std::make_unique<TransactionRepository>(m_dbPath);
    }

    // Stores rows whose amounts are 1, 2, 3... in insertion order.
    void store(const QList<Row> &rows)
    {
        for (const Row &r : rows) {
            Entities::Transaction t;
            t.setamount(++stored);
            t.setcreationDateTime(r.created);
            t.setchargeStatus(r.charge);
            t.setoperationStatus(r.operation);
            t.setchargeNsu(r.nsu);
            t.settransactionId(r.transactionId);
            t.setcaptureDateTime(r.captured);
            t.setcancelationDateTime(r.canceled);
            t.setisCanceled(r.isCanceled);
            t.setmerchantChargeId(r.merchantChargeId);
            t.setisApproved(r.isApproved);
            t.setmerchantTransactionId(r.merchantTransactionId.isEmpty() ? QStringLiteral("m'%1").arg(stored)
                                                                         : r.merchantTransactionId);
            ASSERT_TRUE(repository->insert(t));
        }
    }

    std::unique_ptr<TransactionRepository> repository;
    quint64 stored = 0;
};

TEST_F(TransactionRepositoryTest, FindsByNsuOrGatewayIdAndNothingElse)
{
    const QString uuid = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    store({{.nsu = "000123"}, {.nsu = "123"}, {.nsu = "0"}, {.nsu = "99999999999"}, {.transactionId = uuid},
           {.transactionId = "{" + uuid + "}"}, {.nsu = "1' OR '1'='1"}});
    const struct
    {
        QString text;
        std::optional<quint64> amount;
    } cases[] = {
        {"000123", 1},                       // the text as given: leading zeros matter
        {"123", 2},
        {"0", std::nullopt},                 // zero is no NSU
        {"000", std::nullopt},
        {"99999999999", std::nullopt},       // beyond 32 bits
        {"12a", std::nullopt},
        {"", std::nullopt},
        {uuid, 5},
        {uuid.toUpper(), std::nullopt},      // a UUID is looked up as written
        {"{" + uuid + "}", 6},
        {"00000000-0000-0000-0000-000000000000", std::nullopt},
        {"1' OR '1'='1", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto found = repository->getByChargeNSU(c.text);
        ASSERT_EQ(found.has_value(), c.amount.has_value());
        if (found) {
            EXPECT_EQ(found->getamount(), *c.amount);
        }
    }
}

// A gateway may hand an NSU out again: each operation takes the newest row it applies to (a
// confirmation or an undo the sale waiting for its confirmation, a cancellation the charge
// approved, in full or in part, and not cancelled yet), else the newest row, whose state then
// refuses the operation.
TEST_F(TransactionRepositoryTest, RepeatedNsuFindsTheNewestRowThePurposeAppliesTo)
{
    using Purpose = TransactionRepository::NsuPurpose;
    const int authorized = ChargeStatus::AUTHORIZED;
    const int canceled = ChargeStatus::CANCELED;
    const int processed = OperationStatus::PROCESSED;
    const int waiting = OperationStatus::PENDING_CONFIRMATION;
    store({// 1-4: an old confirmed sale, an old cancelled one, the new sale waiting, a newer cancelled one
           {.charge = authorized, .operation = processed, .nsu = "000000777"},
           {.charge = canceled, .operation = processed, .nsu = "000000777", .isCanceled = true},
           {.charge = authorized, .operation = waiting, .nsu = "000000777"},
           {.charge = canceled, .operation = processed, .nsu = "000000777", .isCanceled = true},
           // 5-7: an old sale still waiting, a newer confirmed one, the newest cancelled
           {.charge = authorized, .operation = waiting, .nsu = "000000888"},
           {.charge = authorized, .operation = processed, .nsu = "000000888"},
           {.charge = canceled, .operation = processed, .nsu = "000000888", .isCanceled = true},
           // 8-9: nothing any operation applies to
           {.charge = authorized, .operation = processed, .nsu = "000000999", .isCanceled = true},
           {.charge = ChargeStatus::NOT_AUTHORIZED, .operation = processed, .nsu = "000000999"},
           // 10-12: a pre-authorisation, a declined and a cancelled row after it
           {.charge = ChargeStatus::PRE_AUTHORIZED, .operation = processed, .nsu = "000000555"},
           {.charge = ChargeStatus::NOT_AUTHORIZED, .operation = processed, .nsu = "000000555"},
           {.charge = canceled, .operation = OperationStatus::PENDING_REVERSAL, .nsu = "000000555"},
           // 13: the NSU without its zeros is another text
           {.charge = authorized, .operation = waiting, .nsu = "555"},
           // 14-15: a partially approved charge, then a declined row
           {.charge = ChargeStatus::PARTIAL, .operation = processed, .nsu = "000000444"},
           {.charge = ChargeStatus::NOT_AUTHORIZED, .operation = processed, .nsu = "000000444"}});
    const struct
    {
        const char *nsu;
        Purpose purpose;
        quint64 amount;
    } cases[] = {
        {"000000777", Purpose::Lookup, 4},        {"000000777", Purpose::Confirmation, 3},
        {"000000777", Purpose::Cancellation, 3},  {"000000888", Purpose::Lookup, 7},
        {"000000888", Purpose::Confirmation, 5},  {"000000888", Purpose::Cancellation, 6},
        {"000000999", Purpose::Lookup, 9},        {"000000999", Purpose::Confirmation, 9},
        {"000000999", Purpose::Cancellation, 9},  {"000000555", Purpose::Confirmation, 12},
        {"000000555", Purpose::Cancellation, 10}, {"555", Purpose::Cancellation, 13},
        {"000000444", Purpose::Lookup, 15},       {"000000444", Purpose::Cancellation, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nsu << " purpose " << int(c.purpose));
        const auto found = repository->getByChargeNSU(QString::fromLatin1(c.nsu), c.purpose);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->getamount(), c.amount);
    }
    for (const Purpose purpose : {Purpose::Lookup, Purpose::Confirmation, Purpose::Cancellation})
        EXPECT_FALSE(repository->getByChargeNSU(QStringLiteral("000000666"), purpose));
}

TEST_F(TransactionRepositoryTest, FindsByMerchantTransactionId)
{
    store({{}, {}});
    EXPECT_EQ(repository->getByMerchantTransactionId("m'2")->getamount(), 2u);
    EXPECT_FALSE(repository->getByMerchantTransactionId("m' OR '1'='1"));
}

// A confirmation or undo of the request files names its sale by the id the library gave it, the
// merchant transaction id of its row: found however old, while it is approved, not cancelled and
// waiting for its confirmation. Not by the merchant charge id its front end may have chosen; a
// sale settled or refused is not found.
TEST_F(TransactionRepositoryTest, FindsTheSaleAwaitingConfirmationByTheIdTheLibraryGaveIt)
{
    const int waiting = OperationStatus::PENDING_CONFIRMATION;
    const auto own = [](const char *id) { return Row{.merchantChargeId = id, .merchantTransactionId = id}; };
    QList<Row> rows;
    // 1: the oldest sale, still waiting; 2-20: newer sales waiting.
    for (int i = 0; i < 20; ++i) {
        Row row = own(i == 0 ? "first" : "later");
        row.operation = waiting;
        rows << row;
    }
    const auto with = [](Row row, int charge, int operation, bool isCanceled = false) {
        row.charge = charge;
        row.operation = operation;
        row.isCanceled = isCanceled;
        return row;
    };
    rows << with(own("confirmed"), ChargeStatus::AUTHORIZED, OperationStatus::PROCESSED)                 // 21
         << with(own("undone"), ChargeStatus::CANCELED, OperationStatus::PROCESSED, true)                // 22
         << with(own("reversal-owed"), ChargeStatus::AUTHORIZED, OperationStatus::PENDING_REVERSAL)      // 23
         << with(own("declined"), ChargeStatus::NOT_AUTHORIZED, waiting)                                 // 24
         << with(own("flagged"), ChargeStatus::AUTHORIZED, waiting, true)                                // 25
         << with(Row{.merchantChargeId = "pdv-1"}, ChargeStatus::AUTHORIZED, waiting)                    // 26
         << with(Row{.merchantChargeId = "pdv-2", .merchantTransactionId = "lib-2"}, ChargeStatus::AUTHORIZED,
                 waiting)                                                                                // 27
         << with(own("pre-authorised"), ChargeStatus::PRE_AUTHORIZED, waiting)                           // 28
         << with(own("partial"), ChargeStatus::PARTIAL, waiting)                                         // 29
         << with(own("x' OR '1'='1"), ChargeStatus::AUTHORIZED, waiting);                                // 30
    store(rows);

    const struct
    {
        const char *reference;
        std::optional<quint64> amount;
    } cases[] = {
        {"first", 1},      {"later", 20}, // the newest of several
        {"confirmed", {}}, {"undone", {}},   {"reversal-owed", {}}, {"declined", {}}, {"flagged", {}},
        {"pdv-1", {}},     {"pdv-2", {}},    {"lib-2", 27},         // the front end's id, then the library's
        {"pre-authorised", 28}, {"partial", 29},
        {"x' OR '1'='1", 30}, {"' OR '1'='1", {}}, {"", {}}, {"FIRST", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reference);
        const auto found = repository->getSaleAwaitingConfirmation(QString::fromUtf8(c.reference));
        ASSERT_EQ(found.has_value(), c.amount.has_value());
        if (found) {
            EXPECT_EQ(found->getamount(), *c.amount);
        }
    }
}

// A read that fails says nothing about the row, which a caller must not take for "gone": by its id
// and by its NSU.
TEST_F(TransactionRepositoryTest, StoredRowIsToldFromAFailedRead)
{
    store({{.nsu = "000000001"}, {.nsu = "000000002"}});
    EXPECT_EQ(repository->isStored(1), true);
    EXPECT_EQ(repository->isStored(3), false);
    ASSERT_TRUE(repository->remove(*repository->getByMerchantTransactionId("m'1")));
    EXPECT_EQ(repository->isStored(1), false);
    // The amount of the row found; no value inside when none was, none at all when nothing was read.
    using Found = std::optional<std::optional<quint64>>;
    const auto amountByNsu = [this](const char *nsu) -> Found {
        const std::optional<std::optional<Entities::Transaction>> found =
            repository->lookUpByChargeNSU(QString::fromLatin1(nsu), TransactionRepository::NsuPurpose::Confirmation);
        if (!found)
            return std::nullopt;
        return *found ? std::optional<quint64>((*found)->getamount()) : std::optional<quint64>();
    };
    EXPECT_EQ(amountByNsu("000000002"), Found(std::optional<quint64>(2)));
    EXPECT_EQ(amountByNsu("000000001"), Found(std::optional<quint64>())) << "a row that is gone";
    EXPECT_EQ(amountByNsu("abc"), Found(std::optional<quint64>())) << "no NSU";

    ASSERT_TRUE(repository->dropTable());
    EXPECT_EQ(repository->isStored(2), std::nullopt);
    EXPECT_EQ(amountByNsu("000000002"), Found());
    EXPECT_FALSE(repository->getByChargeNSU(QStringLiteral("000000002")));
}

TEST_F(TransactionRepositoryTest, PagesNewestFirst)
{
    QList<Row> rows;
    for (int i = 0; i < 25; ++i)
        rows << Row{.operation = i % 2 ? OperationStatus::PENDING : OperationStatus::PROCESSED};
    store(rows);
    EXPECT_EQ(amountsOf(repository->getPaginated(2, 10, std::nullopt, std::nullopt)),
              (QList<quint64>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6}));
    EXPECT_EQ(repository->getPaginated(0, 10, std::nullopt, std::nullopt).size(), 25u);
    EXPECT_EQ(repository->getPaginated(3, 0, std::nullopt, std::nullopt).size(), 25u);
    EXPECT_EQ(amountsOf(repository->getPaginated(1, 3, std::nullopt, OperationStatus::PENDING)),
              (QList<quint64>{24, 22, 20}));
    // A charge state without a date of its own is not a filter.
    EXPECT_EQ(repository->getPaginated(1, 5, ChargeStatus::NOT_AUTHORIZED, std::nullopt).front().getamount(), 25u);
}

TEST_F(TransactionRepositoryTest, ChargeStateWithADateListsOnlyItsLatest)
{
    store({{.charge = ChargeStatus::AUTHORIZED, .captured = "2024-03-01T10:00:00.000"},
           {.charge = ChargeStatus::AUTHORIZED, .captured = "2024-03-02T09:00:00.000"},
           {.charge = ChargeStatus::AUTHORIZED, .operation = OperationStatus::PENDING, .captured = "2024-03-03T09:00:00.000"},
           {.charge = ChargeStatus::CANCELED, .captured = "2024-03-04T09:00:00.000", .canceled = "2024-03-05T09:00:00.000"},
           {.created = "2024-03-06T09:00:00.000", .charge = ChargeStatus::PRE_AUTHORIZED}});
    EXPECT_EQ(amountsOf(repository->getPaginated(1, 10, ChargeStatus::AUTHORIZED, std::nullopt)), QList<quint64>{3});
    EXPECT_EQ(amountsOf(repository->getPaginated(1, 10, ChargeStatus::AUTHORIZED, OperationStatus::PROCESSED)),
              QList<quint64>{2});
    EXPECT_EQ(amountsOf(repository->getPaginated(0, 0, ChargeStatus::CANCELED, std::nullopt)), QList<quint64>{4});
    EXPECT_EQ(amountsOf(repository->getPaginated(0, 0, ChargeStatus::PRE_AUTHORIZED, std::nullopt)), QList<quint64>{5});
}

TEST_F(TransactionRepositoryTest, TimeWindowsAreInclusiveToTheSecond)
{
    store({{.created = "2024-03-01T09:59:59.999", .operation = OperationStatus::PROCESSED},
           {.created = "2024-03-01T10:00:00.900", .charge = ChargeStatus::CANCELED, .operation = OperationStatus::PENDING},
           {.created = "2024-03-01T12:00:00.000", .charge = ChargeStatus::NOT_AUTHORIZED},
           {.created = "2024-03-01T14:00:00.000", .operation = OperationStatus::PENDING_REVERSAL}});

    EXPECT_EQ(amountsOf(repository->getAllCreatedAfter(at("2024-03-01T10:00:00.500"), {})), (QList<quint64>{2, 3, 4}));
    EXPECT_EQ(amountsOf(repository->getAllCreatedAfter(at("2024-03-01T10:00:00.000"),
                                                       {OperationStatus::PENDING, OperationStatus::PENDING_REVERSAL})),
              (QList<quint64>{2, 4}));

    EXPECT_EQ(amountsOf(repository->getAllCreatedBetween(at("2024-03-01T10:00:00.000"), at("2024-03-01T14:00:00.000"), {})),
              (QList<quint64>{2, 3, 4}));
    EXPECT_EQ(amountsOf(repository->getAllCreatedBetween(at("2024-03-01T00:00:00.000"), at("2024-03-01T23:00:00.000"),
                                                         {ChargeStatus::AUTHORIZED, ChargeStatus::CANCELED})),
              (QList<quint64>{1, 2, 4}));
}

// Rows stored in every form a time has had, in a zone three hours behind UTC: the gateway's UTC,
// this version's local time with its offset (written in another zone too), and an earlier
// version's local time without an offset. A window of local time picks the rows by the instants
// they name, not by how their texts sort.
TEST_F(TransactionRepositoryTest, TimeWindowsCompareTheInstantsTheRowsName)
{
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "<-03>3");
    tzset();
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });
    store({{.created = "2024-03-01T12:30:00.000Z"},
           {.created = "2024-03-01T13:30:00.000Z"},
           {.created = "2024-03-01T11:00:00.000-03:00"},
           {.created = "2024-03-01T11:00:00.000"},
           {.created = "2024-03-01T20:00:00.000+05:30"},
           {.created = "2024-03-01T16:00:00.000Z"},
           {.created = "2024-03-01T12:30:00.000"},
           {.created = "2024-03-01T09:30:00.000-03:00"}});
    EXPECT_EQ(amountsOf(repository->getAllCreatedAfter(at("2024-03-01T10:00:00.000"), {})),
              (QList<quint64>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(amountsOf(repository->getAllCreatedBetween(at("2024-03-01T10:00:00.000"), at("2024-03-01T12:00:00.000"), {})),
              (QList<quint64>{2, 3, 4, 5}));
}

TEST_F(TransactionRepositoryTest, ByOperationStates)
{
    store({{.operation = OperationStatus::PENDING}, {.operation = OperationStatus::PROCESSED},
           {.operation = OperationStatus::PENDING_CONFIRMATION}, {.operation = OperationStatus::PENDING_REVERSAL}});
    EXPECT_TRUE(repository->getByOperationStatus({}).empty());
    QList<quint64> pending = amountsOf(repository->getByOperationStatus(
        {OperationStatus::PENDING, OperationStatus::PENDING_REVERSAL, OperationStatus::PENDING_CONFIRMATION}));
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(pending, (QList<quint64>{1, 3, 4}));
}

// The sales a point of sale's request may repeat: approved, waiting for their confirmation, under
// the request's merchant charge id; the newest first.
TEST_F(TransactionRepositoryTest, ApprovedSalesWaitingForTheirConfirmationByMerchantChargeId)
{
    const int waiting = OperationStatus::PENDING_CONFIRMATION;
    store({
        {.operation = waiting, .merchantChargeId = "l1", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "l1", .isApproved = false},
        {.operation = OperationStatus::PROCESSED, .merchantChargeId = "l1", .isApproved = true},
        {.operation = OperationStatus::PENDING, .merchantChargeId = "l1", .isApproved = true},
        {.operation = OperationStatus::PENDING_REVERSAL, .merchantChargeId = "l1", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "l1-b", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "L1", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "l1", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "l1' OR '1'='1", .isApproved = true},
    });
    EXPECT_EQ(amountsOf(repository->getApprovedAwaitingConfirmation(QStringLiteral("l1"))), (QList<quint64>{8, 1}));
    EXPECT_EQ(amountsOf(repository->getApprovedAwaitingConfirmation(QStringLiteral("l1-b"))), QList<quint64>{6});
    EXPECT_TRUE(repository->getApprovedAwaitingConfirmation(QString()).empty()) << "an empty id names no sale";
    EXPECT_EQ(amountsOf(repository->getApprovedAwaitingConfirmation(QStringLiteral("l1' OR '1'='1"))),
              QList<quint64>{10});
}

// The operations a point of sale's request may repeat: approved and still standing for the request
// that made them, under its merchant charge id, the newest first. A sale or a capture waits for its
// confirmation; a pre-authorisation stands until it is captured or cancelled.
TEST_F(TransactionRepositoryTest, ApprovedOperationsThatStillStandByMerchantChargeId)
{
    const int waiting = OperationStatus::PENDING_CONFIRMATION;
    const int processed = OperationStatus::PROCESSED;
    const int preAuthorized = ChargeStatus::PRE_AUTHORIZED;
    store({
        {.operation = waiting, .merchantChargeId = "l1", .isApproved = true},
        {.charge = preAuthorized, .operation = processed, .merchantChargeId = "l1", .isApproved = true},
        {.charge = preAuthorized, .operation = processed, .merchantChargeId = "l1", .isApproved = false},
        {.charge = preAuthorized, .operation = OperationStatus::PENDING, .merchantChargeId = "l1", .isApproved = true},
        {.charge = preAuthorized, .operation = OperationStatus::PENDING_REVERSAL, .merchantChargeId = "l1",
         .isApproved = true},
        {.charge = preAuthorized, .operation = processed, .isCanceled = true, .merchantChargeId = "l1",
         .isApproved = true},
        {.charge = ChargeStatus::CANCELED, .operation = processed, .merchantChargeId = "l1", .isApproved = true},
        {.charge = ChargeStatus::AUTHORIZED, .operation = processed, .merchantChargeId = "l1", .isApproved = true},
        {.charge = preAuthorized, .operation = processed, .merchantChargeId = "l1-b", .isApproved = true},
        {.operation = waiting, .merchantChargeId = "l1", .isApproved = false},
        {.charge = preAuthorized, .operation = processed, .merchantChargeId = "l1", .isApproved = true},
        {.charge = preAuthorized, .operation = processed, .merchantChargeId = "", .isApproved = true},
    });
    EXPECT_EQ(amountsOf(repository->getApprovedStanding(QStringLiteral("l1"))), (QList<quint64>{11, 2, 1}));
    EXPECT_EQ(amountsOf(repository->getApprovedStanding(QStringLiteral("l1-b"))), QList<quint64>{9});
    EXPECT_TRUE(repository->getApprovedStanding(QString()).empty()) << "an empty id names no operation";
}

// Whether an operation's end was answered is kept with its row, the newest row of the NSU; a row
// stored without it counts as not answered.
TEST_F(TransactionRepositoryTest, TheAnsweredEndIsMarkedOnTheNewestRowOfItsNsu)
{
    store({{.nsu = "000000007"}, {.nsu = "000000007"}, {.nsu = "000000008"}});
    for (const Entities::Transaction &row : repository->getAll())
        EXPECT_FALSE(row.getendAnswered()) << row.getamount();
    EXPECT_TRUE(repository->setEndAnswered(QStringLiteral("000000007")));
    EXPECT_FALSE(repository->setEndAnswered(QStringLiteral("000000009"))) << "no row of that NSU";
    EXPECT_FALSE(repository->setEndAnswered(QString()));
    QList<quint64> answered;
    for (const Entities::Transaction &row : repository->getAll({QStringLiteral("ORDER BY id"), {}})) {
        if (row.getendAnswered())
            answered << row.getamount();
    }
    EXPECT_EQ(answered, QList<quint64>{2});
}

// A row read before its end was answered and written back (a settlement pass, a confirmation, a
// cancellation; whole or by the columns it writes back) keeps the mark and takes every other value;
// only an operation writing its own outcome on the row takes the mark back.
TEST_F(TransactionRepositoryTest, OnlyAnOperationsOwnOutcomeTakesTheAnsweredMarkBack)
{
    store({{.operation = OperationStatus::PENDING_CONFIRMATION, .nsu = "000000007"}});
    Entities::Transaction read = repository->getAll().front();
    ASSERT_FALSE(read.getendAnswered());
    ASSERT_TRUE(repository->setEndAnswered(QStringLiteral("000000007")));
    const auto storedRow = [this] { return repository->getAll().front(); };

    read.setoperationStatus(OperationStatus::PROCESSED);
    EXPECT_TRUE(repository->update(read));
    EXPECT_TRUE(storedRow().getendAnswered());
    EXPECT_EQ(storedRow().getoperationStatus(), int(OperationStatus::PROCESSED));

    read.setamount(99);
    EXPECT_TRUE(repository->update(TransactionRepository::columnsWrittenBack(read),
                                   {QStringLiteral("WHERE id=?"), {read.getId()}}));
    EXPECT_TRUE(storedRow().getendAnswered());
    EXPECT_EQ(storedRow().getamount(), 99u);

    EXPECT_TRUE(repository->writeOutcome(read));
    EXPECT_FALSE(storedRow().getendAnswered()) << "a new outcome on the row is answered to nobody yet";
}

// The mark that an operation's end was answered goes on the row that operation was read from, by
// its id, and only while the row still holds it: not on a newer row of the same NSU, not on a row
// that holds another operation since (its type or amount changed), not on a row that is gone. A
// database locked by another program refuses it and leaves the row as it was.
TEST_F(TransactionRepositoryTest, TheAnsweredEndIsMarkedOnTheRowItWasReadFrom)
{
    using EndMark = TransactionRepository::EndMark;
    store({{.nsu = "000000007"}, {.nsu = "000000007"}, {.nsu = "000000008"}, {.nsu = "000000009"}});
    const std::vector<Entities::Transaction> read = repository->getAll({QStringLiteral("ORDER BY id"), {}});
    ASSERT_EQ(read.size(), 4u);
    const auto answered = [this] {
        QList<quint64> amounts;
        for (const Entities::Transaction &row : repository->getAll({QStringLiteral("ORDER BY id"), {}})) {
            if (row.getendAnswered())
                amounts << row.getamount();
        }
        return amounts;
    };

    EXPECT_EQ(int(repository->markEndAnswered(read[0])), int(EndMark::Written)) << "the older row of its NSU";
    Entities::Transaction since = read[2];
    since.setoperationType(3);
    ASSERT_TRUE(repository->writeOutcome(since));
    EXPECT_EQ(int(repository->markEndAnswered(read[2])), int(EndMark::NotHeld)) << "another operation's type";
    since = read[2];
    since.setamount(30);
    ASSERT_TRUE(repository->writeOutcome(since));
    EXPECT_EQ(int(repository->markEndAnswered(read[2])), int(EndMark::NotHeld)) << "another operation's amount";
    ASSERT_TRUE(repository->remove(read[3]));
    EXPECT_EQ(int(repository->markEndAnswered(read[3])), int(EndMark::NotHeld)) << "a row that is gone";
    EXPECT_EQ(answered(), QList<quint64>{1});

    {
        const QString name = QStringLiteral("another-program");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(m_dbPath);
            ASSERT_TRUE(other.open());
            ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
            EXPECT_EQ(int(repository->markEndAnswered(read[1])), int(EndMark::Refused));
            QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    EXPECT_EQ(answered(), QList<quint64>{1});
    EXPECT_EQ(int(repository->markEndAnswered(read[1])), int(EndMark::Written)) << "once the lock is gone";
    EXPECT_EQ(answered(), (QList<quint64>{1, 2}));
}

TEST_F(TransactionRepositoryTest, DeletesDaysOfARange)
{
    const QList<Row> days = {{.created = "2024-02-28T23:59:59.000"}, {.created = "2024-02-29T00:00:00.000"},
                             {.created = "2024-03-01T12:00:00.000"}, {.created = "2024-03-02T00:00:00.000"}};
    const struct
    {
        QDate from;
        QDate to;
        QList<quint64> kept;
    } cases[] = {
        {QDate(2024, 2, 29), QDate(2024, 3, 1), {1, 4}},          // both days included
        {QDate(2024, 3, 2), QDate(2024, 3, 1), {3, 4}},           // backwards: everything before the day `to`
        {QDate(2024, 3, 1), QDate(2024, 3, 1), {3, 4}},
        {QDate(2024, 2, 1), QDate(), {1, 2, 3, 4}},               // no valid end: nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + " .. " + c.to.toString(Qt::ISODate).toStdString());
        ASSERT_TRUE(repository->deleteAll({}));
        stored = 0;
        store(days);
        EXPECT_TRUE(repository->deleteAllBetween(c.from, c.to));
        EXPECT_EQ(amountsOf(repository->getAll({QStringLiteral("ORDER BY amount"), {}})), c.kept);
    }
}

TEST_F(TransactionRepositoryTest, StatisticsPerAcquirer)
{
    StatisticsRepository statistics(m_dbPath);
    EXPECT_TRUE(statistics.getAcquirers().isEmpty());
    EXPECT_FALSE(statistics.getStatisticsByAcquirer(AcquirerEnum::VEVUVOZI));
    for (const quint32 acquirer : {7u, 7u, 7u, 11u}) {
        Entities::Statistics row;
        row.setacquirerId(acquirer);
        row.settotalCredit(acquirer * 10);
        ASSERT_TRUE(statistics.insert(row));
    }
    EXPECT_EQ(statistics.getAcquirers(), (QSet<AcquirerEnum::CODE>{AcquirerEnum::VEVUVOZI, AcquirerEnum::VEVUVOZI_TEF}));
    const auto row = statistics.getStatisticsByAcquirer(AcquirerEnum::VEVUVOZI_TEF);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->gettotalCredit(), 110u);
    EXPECT_FALSE(statistics.getStatisticsByAcquirer(AcquirerEnum::STONE));
}
