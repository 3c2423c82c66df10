// What a request on the local API's pay routes is, decided by the book alone over stored operations
// of the test's own: follow-ups (also of white space), repetitions of the held operation (its NSU
// however written), of an end set aside or of a stored operation that still stands (a sale waiting
// for its confirmation, a pre-authorisation, a capture found by the pre-authorisation it names),
// and new requests, among them one that names a waiting sale's id but asks something else; an
// operation reversed before its end was answered still answers its request. Whether
// an end was answered is kept with the stored operation, so a book made anew (a restart) knows it.

#include "ZevoroTestSupport.h"

#include "TarvexZevoro/HttpService/PayRequestBook.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarvex;
using nlohmann::json;
using zevorotest::waitingSale;

namespace {

using Kind = PayRequestBook::Kind;
using Route = PayRequestBook::Route;

HttpServiceRequest request(const QString &pathAndQuery, const QByteArray &body)
{
    HttpServiceRequest asked;
    asked.url = QUrl(QStringLiteral("https://127.0.0.1") + pathAndQuery);
    asked.query = QUrlQuery(asked.url.query());
    asked.body = body;
    return asked;
}

// A pre-authorisation stored approved, neither captured nor cancelled.
Entities::Transaction standingPreAuthorization(const QString &nsu, const QString &merchantChargeId, quint64 amount)
{
    Entities::Transaction held = waitingSale(nsu, merchantChargeId, amount, PayOperationTypeEnum::PRE_AUTHORIZATION);
    held.setoperationStatus(OperationStatus::PROCESSED);
    held.setchargeStatus(ChargeStatus::PRE_AUTHORIZED);
    return held;
}

// The pre-authorisation's row once the library wrote an approved increment on it: the whole amount
// held, and what the increment asked and under which id.
Entities::Transaction incremented(Entities::Transaction preAuthorization, quint64 amount, const QString &merchantChargeId)
{
    preAuthorization.setoperationType(PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION);
    preAuthorization.setamount(preAuthorization.getamount() + amount);
    preAuthorization.setincrementAmount(amount);
    preAuthorization.setincrementMerchantChargeId(merchantChargeId);
    preAuthorization.setendAnswered(false);
    return preAuthorization;
}

// An operation stored approved and reversed since, as the library leaves its row.
Entities::Transaction reversed(Entities::Transaction operation)
{
    operation.setchargeStatus(ChargeStatus::CANCELED);
    operation.setisCanceled(true);
    operation.setcancelationDateTime(QStringLiteral("2024-03-01T09:05:00.000"));
    operation.setoperationStatus(OperationStatus::PROCESSED);
    return operation;
}

LibDataContracts::PayResponse approvedEnd(const QString &nsu, const QString &merchantChargeId, quint64 amount)
{
    LibDataContracts::PayResponse end;
    end.success = true;
    end.status = TransactionStatus::FINISHED;
    end.isApproved = std::make_shared<bool>(true);
    end.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    end.charge->nsu = nsu;
    end.charge->merchantChargeId = merchantChargeId;
    end.charge->amount = amount;
    return end;
}

class PayRequestBookTest : public ::testing::Test
{
protected:
    // The stored rows, oldest first, read and marked as the repository reads and marks them; a row
    // stored without an id is given one when it is first read.
    std::vector<Entities::Transaction> stored;
    quint64 lastId = 1000;
    // The marks cannot be written (the database write-locked); the rows are still read.
    bool marksRefused = false;
    void numberRows()
    {
        for (Entities::Transaction &row : stored) {
            if (row.getId() == 0)
                row.setId(++lastId);
        }
    }
    PayRequestBook::StoredOperations operations()
    {
        PayRequestBook::StoredOperations operations;
        operations.standing = [this](const QString &merchantChargeId) {
            numberRows();
            std::vector<Entities::Transaction> found;
            for (auto row = stored.rbegin(); row != stored.rend(); ++row) {
                const bool waits = row->getoperationStatus() == OperationStatus::PENDING_CONFIRMATION;
                const bool held = row->getchargeStatus() == ChargeStatus::PRE_AUTHORIZED && !row->getisCanceled()
                                  && row->getoperationStatus() == OperationStatus::PROCESSED;
                if (row->getmerchantChargeId() == merchantChargeId && row->getisApproved() && (waits || held))
                    found.push_back(*row);
            }
            return found;
        };
        // By the NSU, or by the gateway's charge id when it is a UUID.
        operations.charge = [this](const QString &nsu) -> PayRequestBook::LookUp {
            numberRows();
            const bool chargeId = !QUuid::fromString(nsu).isNull();
            std::optional<Entities::Transaction> found;
            for (auto row = stored.rbegin(); row != stored.rend(); ++row) {
                if ((chargeId ? row->gettransactionId() : row->getchargeNsu()) != nsu)
                    continue;
                if (row->getoperationStatus() == OperationStatus::PENDING_CONFIRMATION)
                    return *row;
                if (!found)
                    found = *row;
            }
            return found;
        };
        operations.undone = [this](const QString &merchantChargeId) {
            numberRows();
            std::vector<Entities::Transaction> found;
            for (auto row = stored.rbegin(); row != stored.rend(); ++row) {
                const bool undone = row->getisCanceled() || row->getchargeStatus() == ChargeStatus::CANCELED
                                    || row->getchargeStatus() == ChargeStatus::NOT_AUTHORIZED
                                    || row->getoperationStatus() == OperationStatus::PENDING_REVERSAL;
                if (row->getmerchantChargeId() == merchantChargeId && row->getisApproved()
                    && !row->getchargeNsu().isEmpty() && undone)
                    found.push_back(*row);
            }
            return found;
        };
        // On the row read, by its id, while it holds the same operation.
        operations.answered = [this](const Entities::Transaction &read) {
            if (marksRefused)
                return PayRequestBook::Mark::Refused;
            for (Entities::Transaction &row : stored) {
                if (row.getId() == read.getId() && row.getoperationType() == read.getoperationType()
                    && row.getamount() == read.getamount()) {
                    row.setendAnswered(true);
                    return PayRequestBook::Mark::Written;
                }
            }
            return PayRequestBook::Mark::NotHeld;
        };
        return operations;
    }
    std::optional<PayRequestBook> book{std::in_place, operations()};

    // The program started again: nothing of the earlier run's book, the stored rows as they are.
    void restart() { book.emplace(operations()); }

    PayRequestBook::Classified classify(const QString &pathAndQuery, const QByteArray &body) const
    {
        const HttpServiceRequest asked = request(pathAndQuery, body);
        return book->classify(asked, PayRequestBook::routeOf(asked));
    }
};

const QByteArray kBody = R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})";

} // namespace

// Each request, with the held operation the increment of pre-authorisation 111 (its request not yet
// answered) and stored: a sale waiting for its confirmation under "l1", one in two merchant
// instalments under "l3", a pre-authorisation standing under "p1" (NSU 504), the capture of
// pre-authorisation 505 (of "p2") waiting for its confirmation on that one's row, pre-authorisation
// 506 (of "p3") incremented by 1000 under "p3-inc", pre-authorisation 507 made on the screens
// (its merchant charge id the library's own), a sale reversed before its end was answered under
// "l4", one reversed once its end was answered under "l5", the capture of pre-authorisation 518
// reversed before its end was answered, pre-authorisation 519 (of "p9") cancelled before its end
// was answered, pre-authorisation 508 (of "p5") incremented by 1000 under no id, and the capture
// of 8000 of pre-authorisation 520 and the increment by 1000 under "p11-inc" of pre-authorisation
// 521 cut off before their outcome was stored (their rows pending, naming them). No end of theirs
// was answered but l5's.
TEST_F(PayRequestBookTest, EveryRequestIsOneKind)
{
    const QString held = QStringLiteral("/v1/charge/preauthorization?nsu=111");
    const QByteArray heldBody = R"({"amount":2828,"paymentType":"Credit","merchantChargeId":"A-1"})";
    book->hold(classify(held, heldBody).identity);
    stored.push_back(waitingSale(QStringLiteral("000000501"), QStringLiteral("l1"), 4242));
    Entities::Transaction twoInstalments = waitingSale(QStringLiteral("000000503"), QStringLiteral("l3"), 6000);
    twoInstalments.setinstallmentType(InstallmentType::MERCHANT);
    twoInstalments.setinstallmentNumber(2);
    stored.push_back(twoInstalments);
    stored.push_back(standingPreAuthorization(QStringLiteral("000000504"), QStringLiteral("p1"), 9000));
    stored.push_back(waitingSale(QStringLiteral("000000505"), QStringLiteral("p2"), 8000,
                                 PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE));
    stored.push_back(incremented(standingPreAuthorization(QStringLiteral("000000506"), QStringLiteral("p3"), 9000), 1000,
                                 QStringLiteral("p3-inc")));
    stored.push_back(standingPreAuthorization(QStringLiteral("000000507"), QStringLiteral("SN170000000000170001"), 7000));
    stored.push_back(reversed(waitingSale(QStringLiteral("000000516"), QStringLiteral("l4"), 4242)));
    Entities::Transaction answeredThenReversed = reversed(waitingSale(QStringLiteral("000000517"), QStringLiteral("l5"), 4242));
    answeredThenReversed.setendAnswered(true);
    stored.push_back(answeredThenReversed);
    stored.push_back(reversed(waitingSale(QStringLiteral("000000518"), QStringLiteral("p8"), 8000,
                                          PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)));
    stored.push_back(reversed(standingPreAuthorization(QStringLiteral("000000519"), QStringLiteral("p9"), 9500)));
    stored.push_back(incremented(standingPreAuthorization(QStringLiteral("000000508"), QStringLiteral("p5"), 9000), 1000,
                                 QString()));
    const auto cutOff = [](Entities::Transaction row) {
        row.setoperationStatus(OperationStatus::PENDING);
        row.setchargeStatus(ChargeStatus::UNDEFINED);
        return row;
    };
    stored.push_back(cutOff(waitingSale(QStringLiteral("000000520"), QStringLiteral("p10"), 8000,
                                        PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)));
    stored.push_back(cutOff(incremented(standingPreAuthorization(QStringLiteral("000000521"), QStringLiteral("p11"), 9000),
                                        1000, QStringLiteral("p11-inc"))));
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QString preAuthorization = QStringLiteral("/v1/charge/preauthorization");
    const QString capture = QStringLiteral("/v1/charge/capture");
    const QByteArray heldP1 = R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p1"})";
    const QString increment506 = QStringLiteral("/v1/charge/preauthorization?nsu=506");
    const QByteArray incrementP3 = R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3-inc"})";
    const QByteArray reversedL4 = R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l4"})";
    const QByteArray canceledP9 = R"({"amount":9500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p9"})";

    const struct
    {
        const char *name;
        QString path;
        QByteArray body;
        Kind kind;
        bool namesAnother;
    } cases[] = {
        {"no body", held, {}, Kind::FollowUp, false},
        {"a space", held, " ", Kind::FollowUp, false},
        {"a line end", held, "\r\n", Kind::FollowUp, false},
        {"tabs and line ends", sale, "\t\n\t", Kind::FollowUp, false},
        {"the held request", held, heldBody, Kind::Repetition, false},
        {"the held request spaced otherwise", held, R"({ "merchantChargeId":"A-1", "amount":2828, "paymentType":"Credit" })",
         Kind::Repetition, false},
        {"the held request, its NSU with its zeros", QStringLiteral("/v1/charge/preauthorization?nsu=000000111"), heldBody,
         Kind::Repetition, false},
        {"the held request, its NSU with some zeros", QStringLiteral("/v1/charge/preauthorization?nsu=0111"), heldBody,
         Kind::Repetition, false},
        {"the held body for another NSU", QStringLiteral("/v1/charge/preauthorization?nsu=112"), heldBody, Kind::New, false},
        {"the held body on another route", sale, heldBody, Kind::New, false},
        {"the stored sale's request", sale, kBody, Kind::StoredRepetition, false},
        {"the stored sale's request, type left open", sale, R"({"amount":4242,"merchantChargeId":"l1"})",
         Kind::StoredRepetition, false},
        {"the stored sale's id, another amount", sale,
         R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})", Kind::New, true},
        {"the stored sale's id, debit", sale,
         R"({"amount":4242,"paymentType":"Debit","installmentType":"None","merchantChargeId":"l1"})", Kind::New, true},
        {"the stored sale's id, two instalments", sale,
         R"({"amount":4242,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":2,"merchantChargeId":"l1"})",
         Kind::New, true},
        {"the stored sale's request on the capture route", QStringLiteral("/v1/charge/capture?nsu=9"), kBody, Kind::New, false},
        {"two instalments, as the sale took", sale,
         R"({"amount":6000,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":2,"merchantChargeId":"l3"})",
         Kind::StoredRepetition, false},
        {"merchant instalments, their count left open", sale,
         R"({"amount":6000,"paymentType":"Credit","installmentType":"Merchant","merchantChargeId":"l3"})",
         Kind::StoredRepetition, false},
        {"the instalments left open", sale, R"({"amount":6000,"paymentType":"Credit","merchantChargeId":"l3"})",
         Kind::StoredRepetition, false},
        {"three instalments where the sale took two", sale,
         R"({"amount":6000,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":3,"merchantChargeId":"l3"})",
         Kind::New, true},
        {"one payment where the sale took two instalments", sale,
         R"({"amount":6000,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":1,"merchantChargeId":"l3"})",
         Kind::New, true},
        {"the standing pre-authorisation's request", preAuthorization, heldP1, Kind::StoredRepetition, false},
        {"the pre-authorisation's request on the sale route", sale, heldP1, Kind::New, false},
        {"the pre-authorisation's id, another amount", preAuthorization,
         R"({"amount":9001,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p1"})", Kind::New, false},
        {"an increment of the pre-authorisation", QStringLiteral("/v1/charge/preauthorization?nsu=504"), heldP1,
         Kind::New, false},
        {"the capture of pre-authorisation 505", capture,
         R"({"amount":8000,"originalNsu":"505","merchantChargeId":"p2-cap"})", Kind::StoredRepetition, false},
        {"the capture of pre-authorisation 505, its NSU with its zeros", capture,
         R"({"amount":8000,"originalNsu":"000000505","merchantChargeId":"p2"})", Kind::StoredRepetition, false},
        {"the capture of pre-authorisation 505, another amount", capture,
         R"({"amount":7000,"originalNsu":"505","merchantChargeId":"p2"})", Kind::New, false},
        {"the capture of pre-authorisation 504, which is not captured", capture,
         R"({"amount":8000,"originalNsu":"504","merchantChargeId":"p2"})", Kind::New, false},
        {"the whole capture of pre-authorisation 504, which is not captured", capture,
         R"({"amount":9000,"originalNsu":"504","merchantChargeId":"p1"})", Kind::New, false},
        {"the whole capture of pre-authorisation 507, made on the screens", capture,
         R"({"amount":7000,"originalNsu":"507"})", Kind::New, false},
        {"a capture of pre-authorisation 506 of its increment's amount", capture,
         R"({"amount":1000,"originalNsu":"506","merchantChargeId":"p3-inc"})", Kind::New, false},
        {"the increment of pre-authorisation 506", increment506, incrementP3, Kind::StoredRepetition, false},
        {"the increment of pre-authorisation 506, its NSU with its zeros",
         QStringLiteral("/v1/charge/preauthorization?nsu=000000506"), incrementP3, Kind::StoredRepetition, false},
        {"the increment of pre-authorisation 506, type and instalments left open", increment506,
         R"({"amount":1000,"merchantChargeId":"p3-inc"})", Kind::StoredRepetition, false},
        {"the increment's id, another amount", increment506,
         R"({"amount":1001,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3-inc"})", Kind::New,
         false},
        {"the increment's id, the whole amount held", increment506,
         R"({"amount":10000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3-inc"})", Kind::New,
         false},
        {"the increment's amount under another id", increment506,
         R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3-inc2"})", Kind::New,
         false},
        {"the increment's amount under the pre-authorisation's id", increment506,
         R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3"})", Kind::New, false},
        {"the increment's amount without an id", increment506, R"({"amount":1000,"paymentType":"Credit"})", Kind::New,
         false},
        {"an increment without an id, as the one stored on 508 without one",
         QStringLiteral("/v1/charge/preauthorization?nsu=508"), R"({"amount":1000,"paymentType":"Credit","installmentType":"None"})",
         Kind::New, false},
        {"the increment's body for pre-authorisation 504", QStringLiteral("/v1/charge/preauthorization?nsu=504"),
         incrementP3, Kind::New, false},
        {"the increment's body as a new pre-authorisation", preAuthorization, incrementP3, Kind::New, false},
        {"pre-authorisation 506's own request, once incremented", preAuthorization,
         R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3"})", Kind::New, false},
        {"a capture naming no pre-authorisation", capture, R"({"amount":8000,"merchantChargeId":"p2"})", Kind::New, false},
        {"the capture's body on the sale route", sale, R"({"amount":8000,"originalNsu":"505","merchantChargeId":"p2"})",
         Kind::New, false},
        {"a sale reversed before its end was answered", sale, reversedL4, Kind::StoredRepetition, false},
        {"a reversed sale's body on the pre-authorisation route", preAuthorization, reversedL4, Kind::New, false},
        {"a pre-authorisation cancelled before its end was answered", preAuthorization, canceledP9,
         Kind::StoredRepetition, false},
        {"a cancelled pre-authorisation's body on the sale route", sale, canceledP9, Kind::New, false},
        {"a sale reversed before its end was answered, its type left open", sale,
         R"({"amount":4242,"merchantChargeId":"l4"})", Kind::StoredRepetition, false},
        {"a reversed sale's id, another amount", sale,
         R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l4"})", Kind::New,
         false},
        {"a sale reversed once its end was answered", sale,
         R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l5"})", Kind::New,
         false},
        {"the capture of pre-authorisation 518, reversed before its end was answered", capture,
         R"({"amount":8000,"originalNsu":"518","merchantChargeId":"p8-cap"})", Kind::StoredRepetition, false},
        {"the capture of pre-authorisation 520, cut off", capture,
         R"({"amount":8000,"originalNsu":"520","merchantChargeId":"p10-cap"})", Kind::UnsettledRepetition, false},
        {"the capture of pre-authorisation 520, cut off, another amount", capture,
         R"({"amount":7000,"originalNsu":"520","merchantChargeId":"p10-cap"})", Kind::New, false},
        {"the increment of pre-authorisation 521, cut off", QStringLiteral("/v1/charge/preauthorization?nsu=521"),
         R"({"amount":1000,"paymentType":"Credit","merchantChargeId":"p11-inc"})", Kind::UnsettledRepetition, false},
        {"the increment of pre-authorisation 521, cut off, another amount",
         QStringLiteral("/v1/charge/preauthorization?nsu=521"),
         R"({"amount":1001,"paymentType":"Credit","merchantChargeId":"p11-inc"})", Kind::New, false},
        {"the increment's amount on pre-authorisation 521 under another id",
         QStringLiteral("/v1/charge/preauthorization?nsu=521"),
         R"({"amount":1000,"paymentType":"Credit","merchantChargeId":"p11-inc2"})", Kind::New, false},
        {"another id", sale, R"({"amount":4242,"paymentType":"Credit","merchantChargeId":"l1-b"})", Kind::New, false},
        {"no id", sale, R"({"amount":4242,"paymentType":"Credit"})", Kind::New, false},
        {"unreadable", sale, R"({"amount":4242,)", Kind::New, false},
        {"not a payment request", sale, R"({"amount":"many","merchantChargeId":"l1"})", Kind::New, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PayRequestBook::Classified asked = classify(c.path, c.body);
        EXPECT_EQ(int(asked.kind), int(c.kind));
        EXPECT_EQ(asked.namesAnotherWaitingSale, c.namesAnother);
    }
}

// A stored sale is answered once: its end, its charge, then it is a new sale; the ends set aside
// that wait are found among the stored sales, the others in memory up to the limit.
TEST_F(PayRequestBookTest, StoredAndSetAsideEndsAnswerTheirRequestOnce)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    stored.push_back(waitingSale(QStringLiteral("000000501"), QStringLiteral("l1"), 4242));
    const PayRequestBook::Classified asked = classify(sale, kBody);
    ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition));
    const std::optional<HttpServiceResponse> end = book->takeEnd(asked);
    ASSERT_TRUE(end);
    const json answer = json::parse(end->body.toStdString());
    EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
    EXPECT_EQ(answer.value("isApproved", json()), true) << answer.dump();
    EXPECT_EQ(answer["charge"].value("nsu", std::string()), "000000501") << answer.dump();
    EXPECT_EQ(answer["charge"].value("merchantChargeId", std::string()), "l1") << answer.dump();
    ASSERT_TRUE(book->current());
    EXPECT_EQ(book->current()->body, end->body) << "its follow-ups answer it";
    EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New)) << "answered once, not repeated again";
    EXPECT_TRUE(classify(sale, R"({"amount":1,"paymentType":"Credit","merchantChargeId":"l1"})").namesAnotherWaitingSale)
        << "answered, the sale still waits under its id";

    // A sale set aside while it waits: the stored row answers it, nothing is kept in memory.
    const QByteArray body2 = R"({"amount":5000,"paymentType":"Credit","merchantChargeId":"l2"})";
    book->hold(classify(sale, body2).identity);
    stored.push_back(waitingSale(QStringLiteral("000000502"), QStringLiteral("l2"), 5000));
    book->setAside(approvedEnd(QStringLiteral("000000502"), QStringLiteral("l2"), 5000));
    book->release();
    EXPECT_EQ(int(classify(sale, body2).kind), int(Kind::StoredRepetition));
    // Confirmed meanwhile: nothing left to answer it with.
    stored.pop_back();
    EXPECT_EQ(int(classify(sale, body2).kind), int(Kind::New));
    EXPECT_FALSE(book->takeEnd(classify(sale, body2)));
}

namespace {

// The gateway's time of a charge as the simulated gateway writes it (local, no offset): a row of an
// earlier version keeps it so and it is read as local time, the sale's end tells it with its offset.
const QString kGatewayTime = QStringLiteral("2024-03-01T09:00:00.000");

// A sale's end as the library answers it, and the row it stores for it.
LibDataContracts::PayResponse wholeEnd(const QString &nsu, const QString &merchantChargeId, quint64 amount)
{
    LibDataContracts::PayResponse end = approvedEnd(nsu, merchantChargeId, amount);
    LibDataContracts::PaymentResultCharge &charge = *end.charge;
    charge.isApproved = true;
    charge.paymentType = PaymentType::CREDIT;
    charge.installmentNumber = 1;
    charge.transactionId = QStringLiteral("charge-") + nsu;
    charge.hostNsu = QStringLiteral("host-") + nsu;
    charge.authorizationCode = nsu.right(6);
    charge.authorizationResponseCode = QStringLiteral("00");
    charge.cardHolderName = QStringLiteral("MARIA DA SILVA");
    charge.cardNumber = QStringLiteral("411111******1111");
    charge.creationDateTime = Mapping::toLocalIsoTime(kGatewayTime);
    charge.captureDateTime = Mapping::toLocalIsoTime(kGatewayTime);
    charge.merchantReceipt = {QStringLiteral("AUT: ") + charge.authorizationCode};
    return end;
}

Entities::Transaction storedRowOf(const LibDataContracts::PayResponse &end)
{
    const LibDataContracts::PaymentResultCharge &charge = *end.charge;
    Entities::Transaction row = waitingSale(charge.nsu, charge.merchantChargeId, charge.amount);
    row.settransactionId(charge.transactionId);
    row.sethostNsu(charge.hostNsu);
    row.setauthorizationCode(charge.authorizationCode);
    row.setauthorizationResponseCode(charge.authorizationResponseCode);
    row.setmaskedPan(charge.cardNumber);
    row.setcreationDateTime(kGatewayTime);
    row.setcaptureDateTime(kGatewayTime);
    row.setmerchantReceipt(charge.merchantReceipt.join(QLatin1Char('\n')));
    return row;
}

} // namespace

// A sale's end answered to its request again is that end: set aside in this run, the end as it
// was, whole; after a restart, from its stored row, with the authorisation a fiscal document
// carries (authorisation code, host NSU, response code) and the creation and capture times with
// their offset, as the sale's own end had them. The row keeps no cardholder's name.
TEST_F(PayRequestBookTest, AnEndAnsweredAgainCarriesTheSalesAuthorisation)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const LibDataContracts::PayResponse own = wholeEnd(QStringLiteral("000000501"), QStringLiteral("l1"), 4242);
    const json ownCharge = json(own)["charge"];
    ASSERT_NE(ownCharge.value("creationDateTime", std::string()), kGatewayTime.toStdString())
        << "an end tells its time with its offset";

    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "set aside");
        // Each case its own stored sale: answering it marks it answered.
        stored = {storedRowOf(own)};
        PayRequestBook fresh{operations()};
        if (!restarted) {
            fresh.hold(fresh.classify(request(sale, kBody), Route::Authorization).identity);
            fresh.setAside(own);
            fresh.release();
        }
        const PayRequestBook::Classified asked = fresh.classify(request(sale, kBody), Route::Authorization);
        ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition));
        const std::optional<HttpServiceResponse> end = fresh.takeEnd(asked);
        ASSERT_TRUE(end);
        const json charge = json::parse(end->body.toStdString()).value("charge", json());
        ASSERT_TRUE(charge.is_object()) << end->body.constData();
        for (const char *field : {"nsu", "amount", "authorizationCode", "hostNsu", "authorizationResponseCode",
                                  "creationDateTime", "captureDateTime", "transactionId", "cardNumber",
                                  "merchantReceipt"})
            EXPECT_EQ(charge.value(field, json()), ownCharge[field]) << field;
        if (restarted)
            EXPECT_TRUE(charge.value("cardHolderName", json()).is_null()) << charge.dump();
        else
            EXPECT_EQ(charge, ownCharge) << "the end as it was, whole";
    }
}

// Ends that wait for no confirmation stay in memory, the newest ones: past the limit the oldest
// goes, never the newest.
TEST_F(PayRequestBookTest, EndsKeptInMemoryDropTheOldest)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const auto bodyOf = [](std::size_t i) {
        return QStringLiteral(R"({"amount":%1,"merchantChargeId":"d-%1"})").arg(i).toUtf8();
    };
    const std::size_t ends = PayRequestBook::kEndsKept + 1;
    for (std::size_t i = 1; i <= ends; ++i) {
        book->hold(classify(sale, bodyOf(i)).identity);
        LibDataContracts::PayResponse declined;
        declined.status = TransactionStatus::FINISHED;
        declined.isApproved = std::make_shared<bool>(false);
        book->setAside(declined);
        book->release();
    }
    EXPECT_EQ(int(classify(sale, bodyOf(1)).kind), int(Kind::New)) << "the oldest is dropped";
    for (std::size_t i = 2; i <= ends; ++i)
        EXPECT_EQ(int(classify(sale, bodyOf(i)).kind), int(Kind::EndedRepetition)) << i;
    const PayRequestBook::Classified newest = classify(sale, bodyOf(ends));
    EXPECT_TRUE(book->takeEnd(newest));
    EXPECT_EQ(int(classify(sale, bodyOf(ends)).kind), int(Kind::New)) << "taken once";
}

// Whether an end was answered is kept with its stored operation: after a restart, an operation
// whose end was answered (to its repetition or to a follow-up) is not repeated, and one whose end
// was never answered still is. A capture written on a pre-authorisation whose own end was answered
// is an operation of its own, its end not answered yet.
TEST_F(PayRequestBookTest, AnAnsweredEndIsKeptWithItsStoredOperationAcrossARestart)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QString preAuthorization = QStringLiteral("/v1/charge/preauthorization");
    const QString capture = QStringLiteral("/v1/charge/capture");
    const QByteArray preBody = R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"n4-pre"})";
    const QByteArray captureBody = R"({"amount":8000,"originalNsu":"000000504","merchantChargeId":"n4-cap"})";
    stored.push_back(waitingSale(QStringLiteral("000000501"), QStringLiteral("l1"), 4242));
    stored.push_back(waitingSale(QStringLiteral("000000502"), QStringLiteral("l2"), 5000));
    stored.push_back(standingPreAuthorization(QStringLiteral("000000504"), QStringLiteral("n4-pre"), 9000));

    // l1 answered to its repetition, l2 never answered, the pre-authorisation to a follow-up.
    ASSERT_TRUE(book->takeEnd(classify(sale, kBody)));
    book->answered(approvedEnd(QStringLiteral("000000504"), QStringLiteral("n4-pre"), 9000));
    restart();
    const QByteArray bodyL2 = R"({"amount":5000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l2"})";
    EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New)) << "l1's end was answered before the restart";
    EXPECT_EQ(int(classify(sale, bodyL2).kind), int(Kind::StoredRepetition)) << "l2's end was never answered";
    EXPECT_EQ(int(classify(preAuthorization, preBody).kind), int(Kind::New)) << "answered to a follow-up";

    // The library writes the capture on the pre-authorisation's row, its end answered to nobody yet.
    Entities::Transaction &captured = stored.back();
    captured.setoperationType(PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
    captured.setamount(8000);
    captured.setchargeStatus(ChargeStatus::AUTHORIZED);
    captured.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    captured.setendAnswered(false);
    restart();
    const PayRequestBook::Classified asked = classify(capture, captureBody);
    ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition));
    const std::optional<HttpServiceResponse> end = book->takeEnd(asked);
    ASSERT_TRUE(end);
    const json answer = json::parse(end->body.toStdString());
    EXPECT_EQ(answer["charge"].value("nsu", std::string()), "000000504") << answer.dump();
    EXPECT_EQ(answer["charge"].value("amount", 0), 8000) << answer.dump();
    restart();
    EXPECT_EQ(int(classify(capture, captureBody).kind), int(Kind::New)) << "the capture's end was answered";
    EXPECT_EQ(int(classify(sale, bodyL2).kind), int(Kind::StoredRepetition));
}

// A pre-authorisation and then its capture, each end left uncollected and set aside in this run:
// the capture is written on the pre-authorisation's row, under the same NSU, so the capture's
// request is answered with the capture's own end, never the pre-authorisation's.
TEST_F(PayRequestBookTest, ACapturesEndSetAsideAnswersItsRequestNotItsPreAuthorisations)
{
    const QString preAuthorization = QStringLiteral("/v1/charge/preauthorization");
    const QString capture = QStringLiteral("/v1/charge/capture");
    const QByteArray preBody = R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"n4-pre"})";
    const QByteArray captureBody = R"({"amount":8000,"originalNsu":"000000504","merchantChargeId":"n4-cap"})";
    const QString nsu = QStringLiteral("000000504");

    book->hold(classify(preAuthorization, preBody).identity);
    stored.push_back(standingPreAuthorization(nsu, QStringLiteral("n4-pre"), 9000));
    book->setAside(wholeEnd(nsu, QStringLiteral("n4-pre"), 9000));
    book->release();

    book->hold(classify(capture, captureBody).identity);
    Entities::Transaction &captured = stored.back();
    captured.setoperationType(PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
    captured.setamount(8000);
    captured.setchargeStatus(ChargeStatus::AUTHORIZED);
    captured.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    book->setAside(wholeEnd(nsu, QStringLiteral("n4-cap"), 8000));
    book->release();

    const PayRequestBook::Classified asked = classify(capture, captureBody);
    ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition));
    const std::optional<HttpServiceResponse> end = book->takeEnd(asked);
    ASSERT_TRUE(end);
    const json charge = json::parse(end->body.toStdString()).value("charge", json());
    EXPECT_EQ(charge.value("amount", 0), 8000) << charge.dump();
    EXPECT_EQ(charge.value("merchantChargeId", std::string()), "n4-cap") << charge.dump();
}

// An increment approved whose end no run answered is written on its pre-authorisation's row (whose
// own end was answered): its request is answered once with its end, the whole amount held and the
// id the increment was asked under, set aside in this run (whole) or after a restart (from the
// row); answered, the same body is a new increment, after a restart too.
TEST_F(PayRequestBookTest, AnIncrementIsAnsweredWithItsEndUntilItsEndIsAnswered)
{
    const QString increment = QStringLiteral("/v1/charge/preauthorization?nsu=506");
    const QByteArray body = R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"p3-inc"})";
    const QString nsu = QStringLiteral("000000506");
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "set aside");
        Entities::Transaction preAuthorization = standingPreAuthorization(nsu, QStringLiteral("p3"), 9000);
        preAuthorization.setendAnswered(true);
        stored = {preAuthorization};
        restart();
        book->hold(classify(increment, body).identity);
        stored.back() = incremented(stored.back(), 1000, QStringLiteral("p3-inc"));
        LibDataContracts::PayResponse own = wholeEnd(nsu, QStringLiteral("p3-inc"), 10000);
        book->setAside(own);
        book->release();
        if (restarted)
            restart();

        const PayRequestBook::Classified asked = classify(increment, body);
        ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition));
        const std::optional<HttpServiceResponse> end = book->takeEnd(asked);
        ASSERT_TRUE(end);
        const json answer = json::parse(end->body.toStdString());
        EXPECT_EQ(answer.value("isApproved", json()), true) << answer.dump();
        const json charge = answer.value("charge", json());
        ASSERT_TRUE(charge.is_object()) << answer.dump();
        EXPECT_EQ(charge.value("nsu", std::string()), nsu.toStdString()) << charge.dump();
        EXPECT_EQ(charge.value("amount", 0), 10000) << "the whole amount held, as its own end told it";
        EXPECT_EQ(charge.value("merchantChargeId", std::string()), "p3-inc") << charge.dump();
        if (!restarted)
            EXPECT_EQ(charge, json(own)["charge"]) << "the end as it was, whole";
        EXPECT_EQ(int(classify(increment, body).kind), int(Kind::New)) << "answered once";
        restart();
        EXPECT_EQ(int(classify(increment, body).kind), int(Kind::New)) << "answered in an earlier run";
    }
}

namespace {

// Pre-authorisation `nsu` of 40070 once a capture or an increment on it ended without being made, as
// the library leaves its row: the operation named, the pre-authorisation's approval and receipt
// kept, the charge as the gateway then holds it (or the reversal the card called for still owed),
// and what the operation asked with the errors its end told.
Entities::Transaction failedOn(const QString &nsu, PayOperationTypeEnum::CODE operation, quint64 asked,
                               const QString &merchantChargeId, const json &errors, const char *operatorMessage,
                               bool reversalOwed)
{
    Entities::Transaction row = standingPreAuthorization(nsu, QStringLiteral("held-") + nsu, 40070);
    row.settransactionId(QStringLiteral("charge-") + nsu);
    row.setmerchantReceipt(QStringLiteral("PRE-AUTORIZACAO R$ 400,70"));
    row.setcardholderReceipt(QStringLiteral("PRE-AUTORIZACAO R$ 400,70"));
    row.setcreationDateTime(kGatewayTime);
    row.setoperationType(operation);
    row.setendAnswered(false);
    if (reversalOwed) {
        row.setoperationStatus(OperationStatus::PENDING_REVERSAL);
        row.setchargeStatus(ChargeStatus::UNDEFINED);
    } else {
        row = reversed(row);
    }
    row.setfailedEnd(QString::fromStdString(
        json{{"amount", asked}, {"merchantChargeId", merchantChargeId.toStdString()}, {"errors", errors},
             {"operatorMessage", operatorMessage}}
            .dump()));
    return row;
}

} // namespace

// A capture or an increment that failed and left its pre-authorisation undone (the chip card did
// not complete it, its reversal made or still owed; or the gateway refused it, the
// pre-authorisation ended there) is answered with its own end every time its request comes again:
// once answered, in the same run and after a restart, a capture whatever merchant charge id it
// carries. That end is not approved, carries its error, the charge as held and no receipt, and
// never the words of an operation approved then undone: the row's approval is the
// pre-authorisation's. Another amount, or an increment under another id, is a new request.
TEST_F(PayRequestBookTest, ACaptureOrAnIncrementThatFailedIsAnsweredWithItsEndEveryTime)
{
    const QString capture = QStringLiteral("/v1/charge/capture");
    const json undone = json::array({{{"errorCode", -1942}, {"message", "PRÉ-AUTORIZAÇÃO DESFEITA"},
                                      {"description", "O cartão não concluiu a captura."}}});
    const json ended = json::array({{{"errorCode", 422}, {"message", "Charge is not pre-authorized"}, {"description", ""}}});
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        json errors;
        bool reversalOwed;
        QString path;
        QByteArray body;
        std::vector<std::pair<QByteArray, Kind>> others; // other bodies on the same route
        const char *operatorMessage;
    } cases[] = {
        {"a capture the chip card undid", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, undone, false, capture,
         R"({"amount":40070,"originalNsu":"601","merchantChargeId":"f1-cap"})",
         {{R"({"amount":40070,"originalNsu":"601","merchantChargeId":"f1-other"})", Kind::StoredRepetition},
          {R"({"amount":40000,"originalNsu":"601","merchantChargeId":"f1-cap"})", Kind::New}},
         "PRÉ-AUTORIZAÇÃO DESFEITA: O CARTÃO NÃO CONCLUIU A CAPTURA"},
        {"an increment the chip card undid, its reversal still owed", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         undone, true, QStringLiteral("/v1/charge/preauthorization?nsu=601"),
         R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"f1-inc"})",
         {{R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"f1-inc2"})", Kind::New},
          {R"({"amount":1501,"paymentType":"Credit","merchantChargeId":"f1-inc"})", Kind::New}},
         "PRÉ-AUTORIZAÇÃO DESFEITA: O CARTÃO NÃO CONCLUIU O INCREMENTO"},
        {"a capture refused, the pre-authorisation ended", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, ended, false,
         capture, R"({"amount":38000,"originalNsu":"601","merchantChargeId":"f1-cap"})",
         {{R"({"amount":38000,"originalNsu":"601"})", Kind::StoredRepetition}}, "PAGAMENTO NEGADO"},
    };
    const QString nsu = QStringLiteral("000000601");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LibDataContracts::PayRequest asked =
            json::parse(c.body.toStdString()).get<LibDataContracts::PayRequest>();
        stored = {failedOn(nsu, c.operation, asked.amount, asked.merchantChargeId, c.errors, c.operatorMessage,
                           c.reversalOwed)};
        restart();
        const auto expectItsEnd = [&](const QByteArray &body, const char *when) {
            SCOPED_TRACE(when);
            const PayRequestBook::Classified again = classify(c.path, body);
            ASSERT_EQ(int(again.kind), int(Kind::StoredRepetition));
            const std::optional<HttpServiceResponse> end = book->takeEnd(again);
            ASSERT_TRUE(end);
            const json answer = json::parse(end->body.toStdString());
            EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
            EXPECT_EQ(answer.value("isApproved", json()), false) << answer.dump();
            EXPECT_EQ(answer.value("success", json()), false) << answer.dump();
            // As the end told them: an empty description as null.
            json told = c.errors;
            for (json &error : told) {
                if (error["description"] == "")
                    error["description"] = nullptr;
            }
            EXPECT_EQ(answer.value("errors", json()), told) << answer.dump();
            EXPECT_EQ(answer.value("operatorMessage", json()), c.operatorMessage) << answer.dump();
            const json charge = answer.value("charge", json());
            ASSERT_TRUE(charge.is_object()) << answer.dump();
            EXPECT_EQ(charge.value("nsu", std::string()), nsu.toStdString()) << charge.dump();
            EXPECT_EQ(charge.value("isApproved", json()), false) << charge.dump();
            EXPECT_EQ(charge.value("isCanceled", json()), true) << charge.dump();
            EXPECT_EQ(charge.value("merchantChargeId", json()),
                      json::parse(body.toStdString()).value("merchantChargeId", json()))
                << charge.dump();
            for (const char *receipt : {"merchantReceipt", "cardholderReceipt"}) {
                const json lines = charge.value(receipt, json());
                EXPECT_TRUE(lines.is_null() || lines.empty()) << receipt << ": " << charge.dump();
            }
            EXPECT_EQ(charge.value("cancelationDateTime", json()),
                      c.reversalOwed ? json() : json(Mapping::toLocalIsoTime(QStringLiteral("2024-03-01T09:05:00.000")).toStdString()))
                << "the undo's time with its offset";
            ASSERT_TRUE(book->current());
            EXPECT_EQ(book->current()->body, end->body) << "its follow-ups answer it";
            EXPECT_EQ(book->asAnsweredNow(*end).body, end->body) << "not approved: nothing to undo since";
        };
        expectItsEnd(c.body, "sent again");
        expectItsEnd(c.body, "sent again once its end was answered");
        restart();
        expectItsEnd(c.body, "after a restart");
        for (const auto &[body, kind] : c.others) {
            SCOPED_TRACE(body.constData());
            if (kind == Kind::StoredRepetition)
                expectItsEnd(body, "another body of the same operation");
            else
                EXPECT_EQ(int(classify(c.path, body).kind), int(kind));
        }
        EXPECT_FALSE(stored.front().getendAnswered()) << "nothing approved to mark answered";
    }

    // A capture or an increment the gateway refused while the pre-authorisation still stands (the
    // issuer declined the increment) left nothing undone: its request sent again is made.
    Entities::Transaction declined = standingPreAuthorization(nsu, QStringLiteral("held"), 40070);
    declined.setoperationType(PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION);
    declined.setfailedEnd(QString::fromStdString(
        json{{"amount", 1500}, {"merchantChargeId", "f1-inc"}, {"errors", ended}}.dump()));
    stored = {declined};
    restart();
    EXPECT_EQ(int(classify(QStringLiteral("/v1/charge/preauthorization?nsu=601"),
                           R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"f1-inc"})")
                      .kind),
              int(Kind::New));
}

// Ends of sales that wait for their confirmation are kept whole beside their rows, the newest ones:
// one more than are kept, each set aside by the next, and every request again: the oldest is
// answered from its row (no cardholder's name), every newer one whole, the newest included.
TEST_F(PayRequestBookTest, TheNewestWaitingEndsAreKeptWholeAndTheOldestIsAnsweredFromItsRow)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const auto bodyOf = [](std::size_t i) {
        return QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"w-%2"})")
            .arg(3000 + i)
            .arg(i)
            .toUtf8();
    };
    const auto nsuOf = [](std::size_t i) { return QStringLiteral("%1").arg(600 + i, 9, 10, QLatin1Char('0')); };
    const std::size_t sales = PayRequestBook::kWaitingEndsKept + 1;
    for (std::size_t i = 1; i <= sales; ++i) {
        const LibDataContracts::PayResponse own = wholeEnd(nsuOf(i), QStringLiteral("w-%1").arg(i), 3000 + i);
        book->hold(classify(sale, bodyOf(i)).identity);
        stored.push_back(storedRowOf(own));
        book->setAside(own);
        book->release();
    }
    for (std::size_t i = 1; i <= sales; ++i) {
        SCOPED_TRACE(i);
        const PayRequestBook::Classified asked = classify(sale, bodyOf(i));
        ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition));
        const std::optional<HttpServiceResponse> end = book->takeEnd(asked);
        ASSERT_TRUE(end);
        const json charge = json::parse(end->body.toStdString()).value("charge", json());
        ASSERT_TRUE(charge.is_object()) << end->body.constData();
        EXPECT_EQ(charge.value("nsu", std::string()), nsuOf(i).toStdString());
        if (i == 1)
            EXPECT_TRUE(charge.value("cardHolderName", json()).is_null()) << "the oldest, from its row: " << charge.dump();
        else
            EXPECT_EQ(charge.value("cardHolderName", json()), "MARIA DA SILVA") << "kept whole: " << charge.dump();
    }
}

// An end answered while its mark cannot be written (the database write-locked) is answered to no
// new request in this run, whether it was answered to a follow-up or to its repetition: the same
// body is a new sale, and the sale still holds its id. The mark is written again at the next
// request once it can be, or when the book ends (the program stops): after a restart the sale is
// not repeated either.
TEST_F(PayRequestBookTest, AnEndAnsweredIsNotAnsweredAgainInThisRunWhenItsMarkCannotBeWritten)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray otherAmount = R"({"amount":1,"paymentType":"Credit","merchantChargeId":"l1"})";
    const QByteArray otherSale = R"({"amount":5,"paymentType":"Credit","merchantChargeId":"l9"})";
    for (const bool toItsRepetition : {false, true}) {
        for (const bool writtenAtTheNextRequest : {true, false}) {
            SCOPED_TRACE(toItsRepetition ? "answered to its repetition" : "answered to a follow-up");
            SCOPED_TRACE(writtenAtTheNextRequest ? "written at the next request" : "written when the book ends");
            stored = {waitingSale(QStringLiteral("000000501"), QStringLiteral("l1"), 4242)};
            restart();
            marksRefused = true;
            if (toItsRepetition)
                ASSERT_TRUE(book->takeEnd(classify(sale, kBody)));
            else
                book->answered(approvedEnd(QStringLiteral("000000501"), QStringLiteral("l1"), 4242));
            ASSERT_FALSE(stored.back().getendAnswered());
            EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New)) << "answered in this run";
            EXPECT_FALSE(book->takeEnd(classify(sale, kBody)));
            EXPECT_TRUE(classify(sale, otherAmount).namesAnotherWaitingSale) << "the sale still waits under its id";
            // Another request while the marks are still refused: the end stays answered.
            book->hold(classify(sale, otherSale).identity);
            book->release();
            EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New));

            marksRefused = false;
            if (writtenAtTheNextRequest) {
                book->hold(classify(sale, otherSale).identity);
                book->release();
                EXPECT_TRUE(stored.back().getendAnswered());
            }
            restart();
            EXPECT_TRUE(stored.back().getendAnswered());
            EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New)) << "after a restart";
        }
    }

    // A pre-authorisation answered while its mark cannot be written, then captured on its row: the
    // capture is an operation of its own, its end answered to nobody; the pre-authorisation's mark
    // is not put on it.
    {
        SCOPED_TRACE("a capture written on the pre-authorisation's row since");
        const QString capture = QStringLiteral("/v1/charge/capture");
        const QByteArray captureBody = R"({"amount":8000,"originalNsu":"000000504","merchantChargeId":"n4-cap"})";
        stored = {standingPreAuthorization(QStringLiteral("000000504"), QStringLiteral("n4-pre"), 9000)};
        stored.back().setId(4);
        restart();
        marksRefused = true;
        book->answered(approvedEnd(QStringLiteral("000000504"), QStringLiteral("n4-pre"), 9000));
        Entities::Transaction &captured = stored.back();
        captured.setoperationType(PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
        captured.setamount(8000);
        captured.setchargeStatus(ChargeStatus::AUTHORIZED);
        captured.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
        EXPECT_EQ(int(classify(capture, captureBody).kind), int(Kind::StoredRepetition));
        marksRefused = false;
        book->hold(classify(sale, otherSale).identity);
        book->release();
        EXPECT_FALSE(stored.back().getendAnswered()) << "the capture's end was answered to nobody";
        EXPECT_EQ(int(classify(capture, captureBody).kind), int(Kind::StoredRepetition));
    }

    // An increment answered while its mark cannot be written, then a second increment on the same
    // pre-authorisation's row, its end not collected: the second is an operation of its own,
    // answered to nobody. Its request sent again is answered with its end while the first one's
    // mark is kept, the first one's mark is not put on it, and after a restart its request is still
    // answered with its end (the whole amount held, its own id) rather than holding the amount a
    // second time.
    SCOPED_TRACE("a second increment written on the row since");
    const QString increment = QStringLiteral("/v1/charge/preauthorization?nsu=506");
    const QByteArray first = R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"inc-1"})";
    const QByteArray second = R"({"amount":500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"inc-2"})";
    const QString nsu = QStringLiteral("000000506");
    Entities::Transaction preAuthorization = standingPreAuthorization(nsu, QStringLiteral("p3"), 9000);
    preAuthorization.setId(6);
    preAuthorization.setendAnswered(true);
    stored = {preAuthorization};
    restart();
    marksRefused = true;
    book->hold(classify(increment, first).identity);
    stored.back() = incremented(stored.back(), 1000, QStringLiteral("inc-1"));
    book->answered(wholeEnd(nsu, QStringLiteral("inc-1"), 10000));
    book->release();
    ASSERT_EQ(int(classify(increment, first).kind), int(Kind::New)) << "answered in this run";

    book->hold(classify(increment, second).identity);
    stored.back() = incremented(stored.back(), 500, QStringLiteral("inc-2"));
    book->setAside(wholeEnd(nsu, QStringLiteral("inc-2"), 10500));
    book->release();
    EXPECT_EQ(int(classify(increment, second).kind), int(Kind::StoredRepetition)) << "while the first mark is kept";

    marksRefused = false;
    book->hold(classify(sale, otherSale).identity);
    book->release();
    EXPECT_FALSE(stored.back().getendAnswered()) << "the second increment's end was answered to nobody";
    restart();
    const PayRequestBook::Classified asked = classify(increment, second);
    ASSERT_EQ(int(asked.kind), int(Kind::StoredRepetition)) << "after a restart";
    const std::optional<HttpServiceResponse> end = book->takeEnd(asked);
    ASSERT_TRUE(end);
    const json charge = json::parse(end->body.toStdString()).value("charge", json());
    EXPECT_EQ(charge.value("amount", 0), 10500) << charge.dump();
    EXPECT_EQ(charge.value("merchantChargeId", std::string()), "inc-2") << charge.dump();
}

// Two ends answered while their marks cannot be written, then the first one's row is gone (the
// settlement pass dropped it): nothing is left to repeat of it, and the second one's mark is
// written all the same, at the next request or when the book ends. After a restart the second
// sale's body is a new sale (the order's next payment), not answered with the earlier end.
TEST_F(PayRequestBookTest, AKeptMarkWhoseRowIsGoneHoldsNoOtherMarkBack)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray bodyL2 = R"({"amount":5000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l2"})";
    const QByteArray otherSale = R"({"amount":5,"paymentType":"Credit","merchantChargeId":"l9"})";
    for (const bool writtenAtTheNextRequest : {true, false}) {
        SCOPED_TRACE(writtenAtTheNextRequest ? "written at the next request" : "written when the book ends");
        stored = {waitingSale(QStringLiteral("000000501"), QStringLiteral("l1"), 4242),
                  waitingSale(QStringLiteral("000000502"), QStringLiteral("l2"), 5000)};
        stored[0].setId(1);
        stored[1].setId(2);
        restart();
        marksRefused = true;
        book->answered(approvedEnd(QStringLiteral("000000501"), QStringLiteral("l1"), 4242));
        ASSERT_TRUE(book->takeEnd(classify(sale, bodyL2)));
        ASSERT_FALSE(stored.back().getendAnswered());

        stored.erase(stored.begin());
        marksRefused = false;
        if (writtenAtTheNextRequest) {
            book->hold(classify(sale, otherSale).identity);
            book->release();
            EXPECT_TRUE(stored.back().getendAnswered()) << "written at the next request";
        }
        restart();
        EXPECT_TRUE(stored.back().getendAnswered());
        EXPECT_EQ(int(classify(sale, bodyL2).kind), int(Kind::New)) << "after a restart";
    }
}

// A gateway may hand an NSU out again: two sales wait under one NSU. The end of the older one,
// answered to its repetition or to a follow-up, is marked on its own row, whether the mark is
// written at once or kept and written at the next request; the newer one's end is answered to
// nobody and still answers its request, after a restart too.
TEST_F(PayRequestBookTest, EachMarkIsWrittenOnTheRowItsEndWasAnsweredFrom)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray bodyL7 = R"({"amount":5000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l7"})";
    const QByteArray otherSale = R"({"amount":5,"paymentType":"Credit","merchantChargeId":"l9"})";
    const QString nsu = QStringLiteral("000000501");
    for (const bool toItsRepetition : {false, true}) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(toItsRepetition ? "answered to its repetition" : "answered to a follow-up");
            SCOPED_TRACE(kept ? "kept and written at the next request" : "written at once");
            Entities::Transaction older = waitingSale(nsu, QStringLiteral("l1"), 4242);
            older.setId(1);
            older.settransactionId(QStringLiteral("6f1c2a4e-0b7d-4c1e-9a35-2d8e5b7f0a11"));
            Entities::Transaction newer = waitingSale(nsu, QStringLiteral("l7"), 5000);
            newer.setId(2);
            newer.settransactionId(QStringLiteral("9b3e7d20-5c4a-4f8b-8e61-7a2c9d0e4b22"));
            stored = {older, newer};
            restart();
            marksRefused = kept;
            if (toItsRepetition) {
                ASSERT_TRUE(book->takeEnd(classify(sale, kBody)));
            } else {
                LibDataContracts::PayResponse end = approvedEnd(nsu, QStringLiteral("l1"), 4242);
                end.charge->transactionId = older.gettransactionId();
                book->answered(end);
            }
            EXPECT_EQ(int(classify(sale, bodyL7).kind), int(Kind::StoredRepetition)) << "the newer sale's end";
            marksRefused = false;
            book->hold(classify(sale, otherSale).identity);
            book->release();
            EXPECT_TRUE(stored[0].getendAnswered()) << "the older sale's end was answered";
            EXPECT_FALSE(stored[1].getendAnswered()) << "the newer sale's end was answered to nobody";
            restart();
            EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New));
            EXPECT_EQ(int(classify(sale, bodyL7).kind), int(Kind::StoredRepetition));
        }
    }
}

namespace {

// The book over the program's own reads and marks of a database file.
class PayRequestBookOverADatabaseTest : public zevorotest::DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        transactions = UnitOfWork().Transactions();
        ASSERT_TRUE(transactions);
    }
    void TearDown() override
    {
        book.reset();
        transactions.reset();
        DatabaseTest::TearDown();
    }

    // The program started (again) over the stored rows.
    void start() { book.emplace(PayRequestBook::storedIn([this] { return transactions; })); }
    PayRequestBook::Classified classify(const QString &pathAndQuery, const QByteArray &body) const
    {
        const HttpServiceRequest asked = request(pathAndQuery, body);
        return book->classify(asked, PayRequestBook::routeOf(asked));
    }
    bool marked(const QString &nsu) const
    {
        const std::optional<Entities::Transaction> row = transactions->getByChargeNSU(nsu);
        return row && row->getendAnswered();
    }

    std::shared_ptr<TransactionRepository> transactions;
    std::optional<PayRequestBook> book;
};

} // namespace

// Another program holds the database exclusively (past SQLite's wait) when a sale's end is
// answered, to a follow-up or to the repetition of its end set aside: its row can be neither read
// nor marked. A look-up that could not run says nothing of the row: the end stays answered until
// its row is read and marked, at the next request when the database can be read again, or at a
// later one or at the ordered stop when it is still held at the next request. Then, in this run
// and after the restart, the same body (the order's next payment) is a sale of its own, never
// answered with the earlier end.
TEST_F(PayRequestBookOverADatabaseTest, AKeptMarkWhoseRowCouldNotBeReadIsKeptUntilItsRowIsRead)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray otherSale = R"({"amount":5,"paymentType":"Credit","merchantChargeId":"l9"})";
    const QString nsu = QStringLiteral("000000501");
    const struct
    {
        const char *name;
        // Still held at the next request.
        bool heldAtTheNextRequest;
        // The mark written at the ordered stop, not at a request.
        bool writtenAtTheStop;
    } cases[] = {
        {"read again at the next request", false, false},
        {"held at the next request too, read at a later one", true, false},
        {"held at the next request too, read at the ordered stop", true, true},
    };
    for (const bool toItsRepetition : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(toItsRepetition ? "answered to its repetition" : "answered to a follow-up");
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(transactions->deleteAll({}));
            start();
            const LibDataContracts::PayResponse end = wholeEnd(nsu, QStringLiteral("l1"), 4242);
            book->hold(classify(sale, kBody).identity);
            Entities::Transaction row = storedRowOf(end);
            ASSERT_TRUE(transactions->insert(row));
            {
                std::optional<zevorotest::DatabaseLock> locked{std::in_place, transactions->databasePath(),
                                                               zevorotest::DatabaseLock::Held::Everything};
                ASSERT_TRUE(locked->held());
                ASSERT_FALSE(transactions->lookUpByChargeNSU(nsu)) << "the database could still be read";
                if (toItsRepetition) {
                    book->setAside(end);
                    book->release();
                    const PayRequestBook::Classified asked = classify(sale, kBody);
                    ASSERT_EQ(int(asked.kind), int(Kind::EndedRepetition));
                    ASSERT_TRUE(book->takeEnd(asked));
                } else {
                    book->answered(end);
                    book->release();
                }
                if (!c.heldAtTheNextRequest)
                    locked.reset();
                book->hold(classify(sale, otherSale).identity);
                book->release();
            }
            EXPECT_EQ(marked(nsu), !c.heldAtTheNextRequest) << "written at the next request";
            EXPECT_EQ(int(classify(sale, kBody).kind), int(Kind::New)) << "answered in this run";
            if (c.heldAtTheNextRequest && !c.writtenAtTheStop) {
                book->hold(classify(sale, otherSale).identity);
                book->release();
                EXPECT_TRUE(marked(nsu)) << "written at a later request";
            }
            // The ordered stop.
            book.reset();
            EXPECT_TRUE(marked(nsu));
            start();
            const PayRequestBook::Classified next = classify(sale, kBody);
            EXPECT_EQ(int(next.kind), int(Kind::New)) << "after the restart: the order's next payment";
            EXPECT_FALSE(book->takeEnd(next));
        }
    }
}
