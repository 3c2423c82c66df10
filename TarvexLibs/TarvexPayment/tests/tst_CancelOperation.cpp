// The cancel operation over its five steps, with a scripted gateway and the recording PIN pad:
// how the search decides from the stored row and the gateway's charge, what the finalisation
// shows, prints and stores for each outcome, and the status an operator screen reads from
// another thread while the chain runs.

#include "CancelChainFixtures.h"
#include "RecordingPaymentDevice.h"
#include "ScriptedGateway.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/FinalizeCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GetCardCancelationHandler.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using GatewayDataContracts::Charge;
using GatewayDataContracts::ChargeResponse;

// Runs the whole cancel chain on a temporary database, with the gateway's answers scripted and the
// PIN pad's commands recorded. A test stores a sale, scripts the look-up and the answer to the
// cancellation or reversal, calls run, and then checks the response, the calls made, the texts
// shown and the row left behind. The table-driven tests reuse one fixture for many cases, so they
// empty the table and replace the recording doubles at the start of a case.
class CancelOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.isValid());
        device->setCard(stripeCard());
    }

    // The NSU is stored as given, without padding, so a test can store a row under \"123\" that a
    // search for \"000000123\" does not match. Returns the row's id for reading it back.
    quint64 storeSale(OperationStatus::CODE status, const QString &nsu = kSaleNsu)
    {
        Entities::Transaction row = saleRow(nsu, status);
        return db.store(row);
    }

    LibDataContracts::CancelResponse run(const LibDataContracts::CancelRequest &request)
    {
        // A new operation for each call takes the current members, so a test may replace the
        // gateway, device or callbacks between runs. The status callback appends to the fixture's
        // list, which outlives the operation.
        CancelOperation operation(device, callbacks, gateway, *db.unitOfWork, tables, merchant,
                                  [this](CancelationStatus::CODE status) { statuses.push_back(status); });
        return operation.process(request);
    }

    TemporaryTransactionDatabase db;
    std::shared_ptr<RecordingPaymentDevice> device = std::make_shared<RecordingPaymentDevice>();
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    std::shared_ptr<ReceiptCallbacks> callbacks = std::make_shared<ReceiptCallbacks>();
    TmsDataContracts::EmvTablesResponse tables = cancelTables();
    TmsDataContracts::Merchant merchant;
    // Grows over successive runs. A loop that looks at the last or the whole list must clear it
    // between cases, or it would see the statuses of the case before.
    std::vector<CancelationStatus::CODE> statuses;
};

// Keeps the order of the errors, so one comparison checks their number, order and codes.
std::vector<int> codesOf(const Models::AbstractResponseModel &answer)
{
    std::vector<int> codes;
    for (const Models::Error &error : answer.errors)
        codes.push_back(error.errorCode);
    return codes;
}

// ---- Search -------------------------------------------------------------------------------

enum class Lookup { NotAsked, Error, TimeOut, NoCharge, NotAuthorized, Cancelled, NeedsCompletion, Authorised, OtherAcquirer };
// What the caller puts in the request's transaction: nothing, a copy of the stored row, or a newly
// constructed row. StoredCopy needs a case that also stores a row, since the copy is taken from
// it.
enum class CallerRow { None, StoredCopy, Blank };

// One line of the search table: the stored row and request going in, the scripted look-up, and
// then the expected error, gateway calls and database content.
struct SearchCase
{
    const char *name;
    QString nsu;
    std::optional<OperationStatus::CODE> stored; // none: no row for the NSU
    bool storedCancelled;
    EntryType::CODE storedEntry;
    bool reversal;
    Lookup lookup;
    CallerRow caller;
    // Zero means that no error is expected, not that the cancellation succeeded: the response is
    // unsuccessful in every case of this table.
    int code;
    // When empty, the error's description is expected to be the same as its message.
    QString description;
    // The gateway calls in their exact order; an empty list proves that the search decided without
    // asking the gateway.
    QStringList calls;
    // The rows stored afterwards, and the state of the first one.
    size_t rows;
    // Compared only when a row is left. The cases that expect no row still carry a value here,
    // which is not looked at.
    OperationStatus::CODE rowStatus;
    bool rowCancelled;
    // The stored row was given up by the settlement once its acquirer's resolution period had run out.
    bool storedGivenUp = false;
};

// Scripts the answer to the look-up by NSU. The cases that return early set their whole answer or
// none; the others change one aspect of a good charge and share the answer at the end.
void scriptLookup(ScriptedGateway &gateway, Lookup lookup)
{
    Charge charge = saleCharge();
    switch (lookup) {
    case Lookup::NotAsked:
        return;
    case Lookup::Error: {
        // The answer is marked as failed but is built from a good charge, so the search has to go
        // by the failure. The gateway's 404 is not passed on: the operator gets -1987, sale not
        // found.
        ChargeResponse answer = chargeAnswer(charge);
        answer.success = false;
        answer.errors.emplace_back(404, QStringLiteral("Charge not found"));
        gateway.chargeById.answer(answer);
        return;
    }
    case Lookup::TimeOut:
        // Scripted as a thrown exception and not as an answer. Its code and text are expected to
        // reach the response unchanged, unlike the gateway's own errors.
        gateway.chargeById.fail(Exception(Exception::CODE(-1983), QStringLiteral("time-out")));
        return;
    case Lookup::NoCharge:
        // A default answer carries neither a charge nor an error, and must end as a sale that was
        // not found.
        gateway.chargeById.answer(ChargeResponse());
        return;
    case Lookup::NotAuthorized:
        charge.chargeStatus = ChargeStatus::NOT_AUTHORIZED;
        break;
    case Lookup::Cancelled:
        charge.chargeStatus = ChargeStatus::CANCELED;
        charge.transactions.isCanceled = true;
        break;
    case Lookup::NeedsCompletion:
        charge.transactions.needCompletion = true;
        break;
    case Lookup::Authorised:
        break;
    case Lookup::OtherAcquirer:
        // The fixture's EMV tables have no entry for this acquirer, so the chain must stop with
        // -1955 after the look-up and before any cancellation is sent.
        charge.transactions.acquirer = AcquirerEnum::STONE;
        break;
    }
    gateway.chargeById.answer(chargeAnswer(charge));
}

// Covers each point where the search can stop, and the cases where it goes on. The NSU is checked
// first, then the stored row, then the gateway's charge, so a case stopped early expects no
// gateway call.
TEST_F(CancelOperationTest, SearchDecidesFromTheStoredRowAndTheGatewaysCharge)
{
    const QString n = kSaleNsu;
    const QStringList none;
    const QStringList lookupOnly = {"chargeById"};
    // The look-up must come before the cancellation or the reversal, since these lists are
    // compared in order.
    const QStringList cancel = {"chargeById", "cancel"};
    const QStringList undo = {"chargeById", "reversal"};
    constexpr auto PROCESSED = OperationStatus::PROCESSED;
    constexpr auto PENDING_CONFIRMATION = OperationStatus::PENDING_CONFIRMATION;
    constexpr auto STRIPE = EntryType::MAGNETIC_STRIPE;
    // The fields follow the order of SearchCase. In the first case \"123\" becomes \"000000123\",
    // its processed row passes, the look-up finds an authorised charge, and the calls are
    // chargeById and then cancel; as the cancel answer is not scripted, the row stays uncancelled.
    const SearchCase cases[] = {
        {"stored sale, charge authorised: goes on to the cancellation", "123", PROCESSED, false, STRIPE, false,
         Lookup::Authorised, CallerRow::None, 0, {}, cancel, 1, PROCESSED, false},
        {"stored row already cancelled", "123", PROCESSED, true, STRIPE, false, Lookup::NotAsked, CallerRow::None,
         -1950, "Transação '000000123' já cancelada", none, 1, PROCESSED, true},
        {"undo of a confirmed row", "123", PROCESSED, false, STRIPE, true, Lookup::NotAsked, CallerRow::None, -1949,
         "Não foi possível desfazer. Transação '000000123' já confirmada.", none, 1, PROCESSED, false},
        // Processed too, but the client must not be told the sale stands charged.
        {"undo of a cancelled row", "123", PROCESSED, true, STRIPE, true, Lookup::NotAsked, CallerRow::None, -1950,
         "Transação '000000123' já cancelada", none, 1, PROCESSED, true},
        {"undo of a sale the settlement gave up", "123", PROCESSED, false, STRIPE, true, Lookup::NotAsked,
         CallerRow::None, -1968,
         "Transação '000000123' abandonada sem confirmação: o prazo de resolução da adquirente acabou.", none, 1,
         PROCESSED, false, true},
        {"row paid by QR code", "123", PROCESSED, false, EntryType::QR_CODE, false, Lookup::NotAsked,
         CallerRow::None, -1947, {}, none, 1, PROCESSED, false},
        {"undo of an NSU never stored", "123", std::nullopt, false, STRIPE, true, Lookup::NotAsked, CallerRow::None,
         -1987, "Transação '000000123' não encontrada.", none, 0, PROCESSED, false},
        {"NSU never stored, gateway answers an error", "123", std::nullopt, false, STRIPE, false, Lookup::Error,
         CallerRow::None, -1987, "Transação '000000123' não encontrada", lookupOnly, 0, PROCESSED, false},
        {"gateway look-up times out", "123", PROCESSED, false, STRIPE, false, Lookup::TimeOut, CallerRow::None, -1983,
         "time-out", lookupOnly, 1, PROCESSED, false},
        {"gateway has no charge", "123", PROCESSED, false, STRIPE, false, Lookup::NoCharge, CallerRow::None, -1987,
         "Transação '000000123' não encontrada", lookupOnly, 1, PROCESSED, false},
        {"charge not authorised", "123", PROCESSED, false, STRIPE, false, Lookup::NotAuthorized, CallerRow::None,
         -1987, "Transação '000000123' não encontrada", lookupOnly, 1, PROCESSED, false},
        {"charge already cancelled at the gateway: the refreshed row is stored", "123", OperationStatus::PENDING,
         false, STRIPE, false, Lookup::Cancelled, CallerRow::None, -1950, "Transação '000000123' já cancelada",
         lookupOnly, 1, PROCESSED, true},
        {"cancellation of a charge awaiting confirmation", "123", PENDING_CONFIRMATION, false, STRIPE, false,
         Lookup::NeedsCompletion, CallerRow::None, -1941, "Transação '000000123' não confirmada.", lookupOnly, 1,
         PENDING_CONFIRMATION, false},
        // The reversal gets an empty answer: it may have taken effect, so it is owed.
        {"undo of a charge awaiting confirmation", "123", PENDING_CONFIRMATION, false, STRIPE, true,
         Lookup::NeedsCompletion, CallerRow::None, 0, {}, undo, 1, OperationStatus::PENDING_REVERSAL, false},
        {"NSU never stored, gateway knows the charge: a row is stored", "123", std::nullopt, false, STRIPE, false,
         Lookup::Authorised, CallerRow::None, 0, {}, cancel, 1, OperationStatus::UNDEFINED, false},
        {"no EMV table for the charge's acquirer", "123", PROCESSED, false, STRIPE, false, Lookup::OtherAcquirer,
         CallerRow::None, -1955, {}, lookupOnly, 1, PROCESSED, false},
        {"NSU with letters: refused before any look-up", "12a", PROCESSED, false, STRIPE, false, Lookup::NotAsked,
         CallerRow::None, -1968, "NSU inválido: informe de 1 a 9 dígitos", none, 1, PROCESSED, false},
        {"NSU of ten digits", "1000000123", PROCESSED, false, STRIPE, false, Lookup::NotAsked, CallerRow::None,
         -1968, "NSU inválido: informe de 1 a 9 dígitos", none, 1, PROCESSED, false},
        {"empty NSU", "", PROCESSED, false, STRIPE, false, Lookup::NotAsked, CallerRow::None, -1968,
         "NSU inválido: informe de 1 a 9 dígitos", none, 1, PROCESSED, false},
        {"caller's blank row is never stored", "123", std::nullopt, false, STRIPE, true, Lookup::NotAsked,
         CallerRow::Blank, -1987, "Transação '000000123' não encontrada.", none, 0, PROCESSED, false},
        // The caller read its copy before; the chain decided nothing about the row and writes none of it.
        {"caller's copy of the stored row is not written over it", "123", PROCESSED, true, STRIPE, false,
         Lookup::NotAsked, CallerRow::StoredCopy, -1950, "Transação '000000123' já cancelada", none, 1, PROCESSED,
         true},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The row count is checked for each case, so nothing may remain from the one before. The
        // new gateway and device likewise start with empty call and text records.
        db.unitOfWork->Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        device = std::make_shared<RecordingPaymentDevice>();
        device->setCard(stripeCard());
        std::optional<Entities::Transaction> stored;
        if (c.stored) {
            // Stored under the nine-digit NSU whatever the request says, so the cases with a
            // malformed NSU can show that the existing row was left alone.
            stored = saleRow(n, *c.stored, c.storedEntry);
            stored->setisCanceled(c.storedCancelled);
            stored->setgivenUp(c.storedGivenUp);
            db.store(*stored);
        }
        scriptLookup(*gateway, c.lookup);
        LibDataContracts::CancelRequest request = cancelRequest(c.nsu, c.reversal);
        if (c.caller == CallerRow::Blank) {
            request.transaction = std::make_shared<Entities::Transaction>();
        } else if (c.caller == CallerRow::StoredCopy) {
            request.transaction = std::make_shared<Entities::Transaction>(*stored);
            // The copy is marked after the row was stored, so the mark would turn up in the
            // database if the chain saved the caller's copy over the row.
            request.transaction->setmerchantChargeId(QStringLiteral("CALLER-COPY"));
        }

        const LibDataContracts::CancelResponse result = run(request);

        EXPECT_EQ(gateway->calls, c.calls);
        if (c.code == 0) {
            EXPECT_TRUE(result.errors.empty());
        } else {
            // Fatal on a mismatch, because the next lines read the first error and would run past
            // the end of an empty list.
            ASSERT_EQ(codesOf(result), std::vector<int>{c.code});
            EXPECT_EQ(result.errors[0].description, c.description.isEmpty() ? result.errors[0].message : c.description);
            // The PIN pad shows the error's short message, while the longer description with the
            // NSU goes to the caller.
            EXPECT_EQ(device->displayTexts().last(), pinpad(result.errors[0].message));
        }
        // Holds for the cases without an error too: they reach a cancellation or reversal that has
        // no scripted answer, and an empty answer does not count as success.
        EXPECT_FALSE(result.success);
        // The gateway must be asked for the padded NSU, \"000000123\", although the request said
        // \"123\". Cases stopped before the look-up recorded no id and are skipped.
        if (!gateway->chargeIds.isEmpty())
            EXPECT_EQ(gateway->chargeIds, QStringList{n});
        const std::vector<Entities::Transaction> rows = db.all();
        ASSERT_EQ(rows.size(), c.rows);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].getoperationStatus(), c.rowStatus);
            EXPECT_EQ(rows[0].getisCanceled(), c.rowCancelled);
            EXPECT_EQ(rows[0].getchargeNsu(), n);
        }
        if (c.caller == CallerRow::StoredCopy)
            EXPECT_EQ(rows.at(0).getmerchantChargeId(), stored->getmerchantChargeId());
    }
}

// A lookup by NSU that answers another charge (a gateway's canned one, another terminal's sale)
// is neither written over the stored sale nor cancelled or reversed in its place.
TEST_F(CancelOperationTest, LookupAnsweringAnotherChargeCancelsNothing)
{
    // Both directions are tried because they end in different gateway calls, and either one would
    // act on somebody else's sale.
    for (const bool reversal : {false, true}) {
        SCOPED_TRACE(reversal ? "undo" : "cancellation");
        db.unitOfWork->Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        // The status has to suit the operation. An undo of a processed sale would be refused from
        // the row alone, with -1949, and the look-up under test would not take place.
        const quint64 id = storeSale(reversal ? OperationStatus::PENDING_CONFIRMATION : OperationStatus::PROCESSED);
        const Entities::Transaction before = *db.byId(id);
        Charge other = saleCharge();
        other.id = QStringLiteral("0ther000-0000-4000-8000-000000000000");
        other.merchantChargeId = QStringLiteral("CANNED");
        // The id, merchant charge id and amount are set to values of another sale, so a row
        // overwritten from this charge would differ from the snapshot taken above.
        other.transactions.amount = 1500;
        // A clear card number is put into the unexpected charge to check that reporting the
        // mismatch does not write it to the log.
        other.transactions.card.cardNumber = kCardPan;
        gateway->chargeById.answer(chargeAnswer(other));
        // Both calls are scripted to approve, so a chain that wrongly went on would report success
        // and fail the checks below instead of stopping on an empty answer.
        gateway->cancel.answer(cancelledAnswer());
        gateway->reversal.answer(cancelledAnswer());
        LogCapture log;

        const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), reversal));

        EXPECT_FALSE(result.success);
        EXPECT_EQ(codesOf(result), std::vector<int>{-1987});
        EXPECT_EQ(gateway->calls, QStringList{QStringLiteral("chargeById")});
        const Entities::Transaction after = *db.byId(id);
        EXPECT_EQ(after.gettransactionId(), before.gettransactionId());
        EXPECT_EQ(after.getamount(), before.getamount());
        EXPECT_EQ(after.getoperationStatus(), before.getoperationStatus());
        EXPECT_EQ(after.getmerchantChargeId(), before.getmerchantChargeId());
        EXPECT_EQ(db.all().size(), 1u);
        // The mismatch has to leave a critical log line, as the operator's answer is the same
        // -1987 that a missing sale gives.
        EXPECT_FALSE(log.lines(QtCriticalMsg).filter(QStringLiteral("not the row's own")).isEmpty());
        EXPECT_FALSE(log.contains(kCardPan));
        statuses.clear();
    }
}

// The search for \"000000123\" misses the row stored as \"123\" and goes on to the gateway. The
// charge that comes back has the row's transaction id, so that row is updated and takes the
// nine-digit NSU; an insert would leave two rows for one sale.
TEST_F(CancelOperationTest, SameChargeStoredUnderAnotherNsuTextIsUpdatedNotDuplicated)
{
    // A row stored with the NSU as "123" is not found by its nine-digit form, but the gateway's
    // charge names the same transaction id.
    const quint64 id = storeSale(OperationStatus::PROCESSED, QStringLiteral("123"));
    gateway->chargeById.answer(chargeAnswer(saleCharge()));
    gateway->cancel.answer(cancelledAnswer());

    const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123")));

    EXPECT_TRUE(result.success);
    const std::vector<Entities::Transaction> rows = db.all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].getId(), id);
    EXPECT_EQ(rows[0].getchargeNsu(), kSaleNsu);
    EXPECT_TRUE(rows[0].getisCanceled());
}

// ---- Finalisation -------------------------------------------------------------------------

enum class Outcome { Cancelled, CancelledWithoutCharge, CancelledStillAuthorised, Refused, RefusedWithTheCharge, TimeOut };

// One line of the finalisation table: the operation and the gateway's scripted outcome, and then
// what the PIN pad, the printer callback, the response and the stored row must show.
struct FinalCase
{
    const char *name;
    bool reversal;
    Outcome outcome;
    QString display; // empty: the first error's text
    // Counts calls of the print callback, not copies: one call hands over both the merchant and
    // the cardholder receipt.
    size_t printed;
    bool success;
    std::vector<int> errors;
    OperationStatus::CODE rowStatus;
    ChargeStatus::CODE chargeStatus;
    bool rowCancelled;
    // The row still waits for the cancellation's outcome, for the settlement to look it up.
    bool marked = false;
};

// The response and the row are checked apart because they can differ: a reversal approved without
// proof in the charge is a success for the caller while its row still owes the reversal.
TEST_F(CancelOperationTest, FinalisationShowsPrintsAndStoresTheOutcome)
{
    const QString approved = FinalizeCancelationHandler::approvedText();
    const QString denied = FinalizeCancelationHandler::deniedText();
    const FinalCase cases[] = {
        {"cancellation approved", false, Outcome::Cancelled, approved, 1, true, {}, OperationStatus::PROCESSED,
         ChargeStatus::CANCELED, true},
        {"reversal approved: no receipts", true, Outcome::Cancelled, approved, 0, true, {}, OperationStatus::PROCESSED,
         ChargeStatus::CANCELED, true},
        {"cancelled without the charge: settled, no receipts", false, Outcome::CancelledWithoutCharge, approved, 0,
         true, {}, OperationStatus::PROCESSED, ChargeStatus::CANCELED, true},
        // Nothing shows the money released: the undo stays owed until the gateway's charge does.
        {"reversal cancelled without the charge: still owed", true, Outcome::CancelledWithoutCharge, approved, 0, true,
         {}, OperationStatus::PENDING_REVERSAL, ChargeStatus::AUTHORIZED, false},
        {"reversal cancelled with the charge still authorised: still owed", true, Outcome::CancelledStillAuthorised,
         approved, 0, true, {}, OperationStatus::PENDING_REVERSAL, ChargeStatus::AUTHORIZED, false},
        // The refusal tells nothing of the charge: the row waits for the settlement's look-up.
        {"cancellation refused", false, Outcome::Refused, denied, 0, false, {51}, OperationStatus::PENDING_CONFIRMATION,
         ChargeStatus::AUTHORIZED, false, true},
        // The gateway told what it holds: the sale stands, and nothing waits for a look-up.
        {"cancellation refused with the charge standing", false, Outcome::RefusedWithTheCharge, denied, 0, false, {51},
         OperationStatus::PENDING_CONFIRMATION, ChargeStatus::AUTHORIZED, false, false},
        // Without the charge nothing shows the money released: the reversal stays owed.
        {"reversal refused without the charge", true, Outcome::Refused, denied, 0, false, {51},
         OperationStatus::PENDING_REVERSAL, ChargeStatus::AUTHORIZED, false},
        {"gateway times out", false, Outcome::TimeOut, {}, 0, false, {-1983}, OperationStatus::PENDING_CONFIRMATION,
         ChargeStatus::AUTHORIZED, false, true},
    };
    for (const FinalCase &c : cases) {
        SCOPED_TRACE(c.name);
        db.unitOfWork->Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        device = std::make_shared<RecordingPaymentDevice>();
        device->setCard(stripeCard());
        callbacks = std::make_shared<ReceiptCallbacks>();
        // A row the gateway still holds for confirmation can be undone; a settled one cancelled.
        Charge charge = saleCharge();
        // Decides whether the chain gets past the search: a charge that still needs completion can
        // be reversed, but cancelling it is refused with -1941.
        charge.transactions.needCompletion = c.reversal;
        // The row awaits confirmation in both directions, so a final PROCESSED or PENDING_REVERSAL
        // was written by the run and did not come from the setup.
        const quint64 id = storeSale(OperationStatus::PENDING_CONFIRMATION);
        gateway->chargeById.answer(chargeAnswer(charge));
        // Only the call that belongs to the operation is scripted, so one switch serves both and a
        // call to the wrong one would not get the expected outcome.
        ScriptedGateway::CancelScript &script = c.reversal ? gateway->reversal : gateway->cancel;
        switch (c.outcome) {
        case Outcome::Cancelled:
            script.answer(cancelledAnswer());
            break;
        case Outcome::CancelledWithoutCharge:
            script.answer(cancelledAnswer(false));
            break;
        case Outcome::CancelledStillAuthorised: {
            // Starts from the answer without a charge and then attaches one that is still
            // authorised: the gateway says cancelled while its own charge says otherwise. The row
            // must follow the charge and stay owed.
            GatewayDataContracts::CancelResponse answer = cancelledAnswer(false);
            answer.charge = std::make_shared<Charge>(charge);
            script.answer(answer);
            break;
        }
        case Outcome::Refused:
        case Outcome::RefusedWithTheCharge: {
            GatewayDataContracts::CancelResponse refused;
            refused.errors.emplace_back(51, QStringLiteral("Cancelamento negado"));
            // The attached charge is the sole difference between the two refusals, and it decides
            // whether the row is marked for a later look-up.
            if (c.outcome == Outcome::RefusedWithTheCharge)
                refused.charge = std::make_shared<Charge>(charge);
            script.answer(refused);
            break;
        }
        case Outcome::TimeOut:
            // A lost answer leaves the outcome unknown, just as a refusal without the charge does,
            // so the row must keep its status and be marked.
            script.fail(Exception(Exception::CODE(-1983), QStringLiteral("time-out")));
            break;
        }
        LogCapture log;

        const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), c.reversal));

        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.canceled, c.success);
        EXPECT_EQ(codesOf(result), c.errors);
        // Reading with at makes a missing error fail the test by an exception when the case
        // expects the error's own text on the display.
        const QString shown = c.display.isEmpty() ? result.errors.at(0).message : c.display;
        EXPECT_EQ(device->displayTexts().last(), pinpad(shown));
        // The request to remove the card repeats the outcome, so the text stays readable while the
        // card is taken out, and it is sent once.
        EXPECT_EQ(device->removals.last(), pinpad(shown));
        EXPECT_EQ(device->count("RMC"), 1);
        ASSERT_EQ(callbacks->printed.size(), c.printed);
        const Entities::Transaction row = *db.byId(id);
        EXPECT_EQ(row.getoperationStatus(), c.rowStatus);
        EXPECT_EQ(row.getchargeStatus(), c.chargeStatus);
        EXPECT_EQ(row.getisCanceled(), c.rowCancelled);
        // The mark is checked in both directions: a settled outcome must clear it, or the
        // settlement would look up a sale that has nothing open.
        EXPECT_EQ(row.getcancelationSent(), c.marked);
        EXPECT_EQ(db.all().size(), 1u);
        EXPECT_EQ(statuses.back(), CancelationStatus::FINISHED);
        // The equality also demands that the line is absent from the other outcomes. It is
        // expected for a cancellation and for a reversal alike when the approval came without a
        // charge.
        EXPECT_EQ(log.contains(QStringLiteral("without sending it")),
                  c.outcome == Outcome::CancelledWithoutCharge);
        // The receipts have to agree in three places: the lists given to the printer, the lists in
        // the response, and the row, which holds each list as one text joined by line breaks.
        if (c.printed == 1) {
            const auto &[merchantLines, cardholderLines] = callbacks->printed[0];
            EXPECT_TRUE(merchantLines.join(' ').contains(QStringLiteral("VIA LOJISTA 545301******0018")));
            EXPECT_TRUE(cardholderLines.join(' ').contains(QStringLiteral("VIA CLIENTE 545301******0018")));
            ASSERT_TRUE(result.charge);
            EXPECT_EQ(result.charge->merchantReceipt, merchantLines);
            EXPECT_EQ(result.charge->cardholderReceipt, cardholderLines);
            EXPECT_EQ(row.getmerchantReceipt(), merchantLines.join('\n'));
            EXPECT_EQ(row.getcardholderReceipt(), cardholderLines.join('\n'));
        }
        statuses.clear();
    }
}

// An unplugged PIN pad answers every read at once with an error code: the card read must end
// with that error instead of holding the caller's thread; other failures are read again only a
// few times. Nothing is sent and the row stays as stored.
TEST_F(CancelOperationTest, LostOrFailingPinPadEndsTheCardRead)
{
    // The expected reads are one for a failure that cannot pass by itself, and the first read plus
    // the permitted repeats for time-outs; with a limit of 3 that would make 4.
    struct Case
    {
        const char *name;
        AbecsResult::CODE failure;
        int reads;
    };
    const Case cases[] = {
        {"PIN pad not open", AbecsResult::ST_NOTOPEN, 1},
        {"no reply from the PIN pad", AbecsResult::UNKNOWN, 1},
        {"every read times out", AbecsResult::ST_TIMEOUT, 1 + GetCardCancelationHandler::kMaxRepeatedReads},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.unitOfWork->Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        device = std::make_shared<RecordingPaymentDevice>();
        device->setCard(stripeCard());
        // Queues more failures than the reads expected, so a chain that kept on reading would show
        // it in the count instead of soon getting the card set above.
        for (int i = 0; i < 50; ++i)
            device->queueCardRead(c.failure);
        const quint64 id = storeSale(OperationStatus::PROCESSED);
        const Entities::Transaction before = *db.byId(id);
        gateway->chargeById.answer(chargeAnswer(saleCharge()));

        const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), false));

        EXPECT_FALSE(result.success);
        // The PIN pad's result code is itself the error code of the response, without translation.
        EXPECT_EQ(codesOf(result), std::vector<int>{int(c.failure)});
        EXPECT_EQ(device->count("GCR"), c.reads);
        // The look-up has already happened when the card is read, so the check is for the cancel
        // call alone and not for an empty call list.
        EXPECT_FALSE(gateway->calls.contains(QStringLiteral("cancel")));
        const Entities::Transaction after = *db.byId(id);
        EXPECT_EQ(after.getoperationStatus(), before.getoperationStatus());
        EXPECT_EQ(after.getisCanceled(), before.getisCanceled());
        EXPECT_EQ(after.getchargeStatus(), before.getchargeStatus());
        EXPECT_EQ(statuses.back(), CancelationStatus::FINISHED);
        statuses.clear();
    }
}

// An undo whose reversal may have reached the gateway without an answer leaves the row owing
// it, so the pending-transactions worker sends it again and settles the row.
TEST_F(CancelOperationTest, UnansweredReversalIsOwedAndSettledByTheWorker)
{
    // The script is a function because one case throws and the other answers.
    struct Case
    {
        const char *name;
        std::function<void(ScriptedGateway::CancelScript &)> script;
        std::vector<int> errors;
    };
    const Case cases[] = {
        {"reversal times out", [](ScriptedGateway::CancelScript &s) {
             s.fail(Exception(Exception::CODE(-1983), QStringLiteral("time-out")));
         }, {-1983}},
        {"reversal answered with nothing", [](ScriptedGateway::CancelScript &s) {
             // An answer with neither success nor an error: the response carries no error code,
             // yet it is unsuccessful and the reversal stays owed.
             s.answer(GatewayDataContracts::CancelResponse());
         }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.unitOfWork->Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        Charge charge = saleCharge();
        // Needed for the undo to pass the search and reach the reversal, whose outcome is the
        // subject here.
        charge.transactions.needCompletion = true;
        const quint64 id = storeSale(OperationStatus::PENDING_CONFIRMATION);
        gateway->chargeById.answer(chargeAnswer(charge));
        c.script(gateway->reversal);

        const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), true));

        EXPECT_FALSE(result.success);
        EXPECT_EQ(codesOf(result), c.errors);
        Entities::Transaction owed = *db.byId(id);
        // The stored status is the link between the operation and the worker: without it the undo
        // would be forgotten once the operation returned.
        EXPECT_EQ(owed.getoperationStatus(), OperationStatus::PENDING_REVERSAL);
        EXPECT_EQ(owed.gettransactionId(), kSaleChargeId);

        // The worker finds the charge still authorised and reverses it.
        gateway->calls.clear();
        // The worker looks the charge up by merchant transaction id and not by NSU, so this call
        // needs its own script.
        gateway->chargeByMerchantTransactionId.answer(chargeAnswer(charge));
        gateway->reversal.answer(cancelledAnswer());
        PendingTransactionsWorker worker(*gateway, *db.unitOfWork, tables);
        // The list has to be loaded from the database first, since the row got its owed status
        // after the fixture was set up; processing then works through that list.
        worker.updatePendingTransactionsList();
        worker.processPendingTransactions();

        // The look-up comes before the reversal, so the worker sends it again knowing what the
        // gateway holds. The calls were cleared above, which keeps the operation's own out of this
        // list.
        EXPECT_EQ(gateway->calls, (QStringList{QStringLiteral("chargeByMerchantTransactionId"), QStringLiteral("reversal")}));
        const Entities::Transaction settled = *db.byId(id);
        EXPECT_EQ(settled.getoperationStatus(), OperationStatus::PROCESSED);
        EXPECT_EQ(settled.getchargeStatus(), ChargeStatus::CANCELED);
        statuses.clear();
    }
}

// Shows that a failure after the gateway's approval cannot turn the cancellation into a failed
// one, neither in the response nor in the row.
TEST_F(CancelOperationTest, FailingFinalisationRunsAgainAndLeavesTheCancellationSettled)
{
    const quint64 id = storeSale(OperationStatus::PROCESSED);
    gateway->chargeById.answer(chargeAnswer(saleCharge()));
    gateway->cancel.answer(cancelledAnswer());
    // A standard exception and not the library's own type, so it has no payment error code; the
    // display ends with the text of the general code -2000.
    callbacks->onPrint = [] { throw std::runtime_error("printer out of paper"); };
    LogCapture log;

    const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123")));

    // The gateway cancelled the charge: the answer and the row say so although printing failed.
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.canceled);
    // The final step runs twice, as the log count shows, but the print callback and the card
    // removal are each called once, so a second pass does not repeat what the first one already
    // did.
    EXPECT_EQ(callbacks->printed.size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("IN == FinalizeCancelationHandler")), 2);
    EXPECT_EQ(device->count("RMC"), 1);
    EXPECT_EQ(device->displayTexts().last(), pinpad(Exception(Exception::CODE(-2000)).displayMessage()));
    const Entities::Transaction row = *db.byId(id);
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(row.getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_TRUE(row.getisCanceled());
    EXPECT_EQ(statuses.back(), CancelationStatus::FINISHED);
}

// ---- Status as another thread sees it -------------------------------------------------------

// Holds the chain at every text shown, card read and card removal until the watching thread has
// read the operation's status and operator message.
class SteppedDevice : public RecordingPaymentDevice
{
public:
    using RecordingPaymentDevice::display;

    // Holds before passing the call on, so the watcher reads the status and message that were set
    // before the text is shown. The same order is used for the card read and the removal.
    AbecsResult display(const QString &text, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override
    {
        hold();
        return RecordingPaymentDevice::display(text, waitMs, status, asset);
    }
    GetCardResponse getCard(const GetCardRequest &request) override
    {
        hold();
        return RecordingPaymentDevice::getCard(request);
    }
    AbecsResult removeCard(const QString &message) override
    {
        hold();
        return RecordingPaymentDevice::removeCard(message);
    }

    // Run by the watcher: reads at every hold until the chain has ended.
    void watch(const std::function<void()> &read)
    {
        // The lock is kept while read runs and given up while waiting. What read does must
        // therefore not call a method of this device that holds, or the thread would block on its
        // own mutex.
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The condition makes the wait immune to spurious wake-ups, and also covers a chain
            // that was already holding before the watcher began to wait.
            m_changed.wait(lock, [this] { return m_held || m_done; });
            // A pending hold is served before the end is considered, so the last reading is not
            // lost when both flags are set.
            if (m_held) {
                read();
                m_held = false;
                m_changed.notify_all();
            } else {
                return;
            }
        }
    }
    // Must be called once the chain has returned, or the watcher waits on and joining it blocks.
    // The flag is not reset, so a device serves for one run.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

private:
    // Hands control to the watcher and waits until it has read. Without a running watcher this
    // does not return, so the thread has to be started for any chain that uses this device.
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        // Waiting releases the mutex, which lets the watcher take it, read and clear the flag.
        m_changed.wait(lock, [this] { return !m_held; });
    }

    // Guards both flags below; each change of a flag is followed by a notification, as both
    // threads wait on the same condition variable.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_done = false;
};

// Compares two views of one run: what a second thread reads at each hold, and what the status
// callback reports on the way.
TEST_F(CancelOperationTest, StatusAndOperatorMessageReadFromAnotherThread)
{
    using S = CancelationStatus;
    using Seen = std::pair<S::CODE, QString>;
    const QString processing = QStringLiteral("PROCESSANDO...");
    struct Case
    {
        const char *name;
        bool reversal;
        std::vector<Seen> seen;
        std::vector<S::CODE> reported;
    };
    // The two lists differ on purpose. The removal status is reported once but seen twice, at the
    // final text and at the removal, while FINISHED is reported without being seen because no hold
    // follows it. A reversal reads no card, so its lists have no card status.
    const Case cases[] = {
        {"cancellation",
         false,
         {{S::VALIDATING_NSU, "VALIDANDO NSU"},
          {S::WAITING_CARD_EVENT, "AGUARDANDO CARTÃO"},
          {S::PROCESSING_ONLINE, processing},
          {S::WAITING_REMOVE_CARD, processing},
          {S::WAITING_REMOVE_CARD, processing}},
         {S::VALIDATING_NSU, S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT, S::PROCESSING_ONLINE, S::WAITING_REMOVE_CARD,
          S::FINISHED}},
        {"reversal",
         true,
         {{S::VALIDATING_NSU, "VALIDANDO NSU"},
          {S::PROCESSING_ONLINE, processing},
          {S::WAITING_REMOVE_CARD, processing},
          {S::WAITING_REMOVE_CARD, processing}},
         {S::VALIDATING_NSU, S::PROCESSING_ONLINE, S::WAITING_REMOVE_CARD, S::FINISHED}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.unitOfWork->Transactions()->deleteAll({});
        // The whole list is compared below, so it must be empty before the run and not just have
        // the right last entry.
        statuses.clear();
        storeSale(c.reversal ? OperationStatus::PENDING_CONFIRMATION : OperationStatus::PROCESSED);
        Charge charge = saleCharge();
        charge.transactions.needCompletion = c.reversal;
        gateway->chargeById.answer(chargeAnswer(charge));
        (c.reversal ? gateway->reversal : gateway->cancel).answer(cancelledAnswer());
        // A new device for each case, since the end flag of the previous one stays set and would
        // let its watcher leave too early.
        auto stepped = std::make_shared<SteppedDevice>();
        stepped->setCard(stripeCard());
        // Built here and not through run, because the watcher needs the operation object while
        // process is still working.
        CancelOperation operation(stepped, callbacks, gateway, *db.unitOfWork, tables, merchant,
                                  [this](CancelationStatus::CODE status) { statuses.push_back(status); });
        EXPECT_EQ(operation.status(), S::UNDEFINED);
        EXPECT_TRUE(operation.getOperatorMessage().isEmpty());

        // Filled by the watcher while the chain is held and read here after the join, so the list
        // needs no lock of its own.
        std::vector<Seen> seen;
        std::thread watcher([&] {
            stepped->watch([&] { seen.emplace_back(operation.status(), operation.getOperatorMessage()); });
        });
        const LibDataContracts::CancelResponse result = operation.process(cancelRequest(kSaleNsu, c.reversal));
        // First the end is announced and then the thread is joined; in the other order the join
        // would wait for a watcher that is still waiting for a hold.
        stepped->finish();
        watcher.join();

        EXPECT_TRUE(result.success);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(statuses, c.reported);
        EXPECT_EQ(operation.status(), S::FINISHED);
        // The message of the processing step stays in place after the end; the outcome is told by
        // the status and the response, not by this text.
        EXPECT_EQ(operation.getOperatorMessage(), processing);
    }
}

} // namespace
