#pragma once

#include "TarvexZevoro/HttpService/HttpServiceRecords.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvex {

class TransactionRepository;

// What a request on the local API's pay routes is, and which end answers it: the request of the
// held operation, the current request's end (what the follow-ups answer), the ends that left the
// slot uncollected, and the stored operations that still stand for their request.
//
// An operation approved that still stands (a sale or a capture waiting for its confirmation, a
// pre-authorisation neither captured nor cancelled) is found by its stored row: a request of the
// same route whose merchant charge id, amount, payment type and instalments match such a row is
// that operation's repetition, answered with its end, as long as no run of the program has answered
// that end (after a restart too, and however many ends were set aside meanwhile). A capture is
// found by the pre-authorisation it names instead. Whether an end was answered is kept with the
// stored row, so a body sent again after its end was answered, in this run or an earlier one, is a
// new request. The same merchant charge id asking something else while a sale waits under it is
// refused. An operation approved and undone since (reversed or cancelled before its end was
// answered) is found the same way, and every end is answered as it stands when it is answered: such
// an operation's end, whether held, current, set aside or stored, answers not approved and
// cancelled. Other ends set aside (declined, or of an operation that the stored rows do not answer)
// are kept in memory, the newest few. An end set aside in this run answers whole; after a restart
// the row makes it.
//
// An increment is written on the row of the pre-authorisation its query names, which keeps the
// amount and the merchant charge id the increment asked: it stands as that pre-authorisation does,
// and it is found there, and only there.
//
// A capture or an increment that ended without being made and left its pre-authorisation undone
// (its chip card did not complete it, or the gateway refused it because the pre-authorisation had
// ended) is kept on that row too, with what it asked and its errors: its request sent again is
// answered with its end (not approved, its error, no receipt) whenever it is asked, in any run. The
// row's approval is the pre-authorisation's, never that operation's.
//
// An end answered is marked on the row it was answered from, by that row's id. One whose mark could
// not be stored (the database locked) still counts as answered for the rest of the run, beside its
// row; the mark is written again on that row at the next request and when the book ends, unless the
// row is gone or holds another operation by then (nothing is left to repeat). One whose row could
// not even be read is kept until a look-up reads it: only a database that answers is believed when
// it says the row is gone.
//
// Not thread-safe: the server calls it under its own lock.
class TARVEXZEVORO_EXPORT PayRequestBook
{
public:
    enum class Route { Authorization, PreAuthorization, Capture };
    // What a payment request asked for, to tell its repetitions from other requests: its route, the
    // "nsu" of its query (in its nine-digit form when it is one) and its body as compact JSON
    // (spacing and key order aside).
    struct Identity
    {
        Route route = Route::Authorization;
        bool hasNsu = false;
        QString nsu;
        QByteArray body;
        bool operator==(const Identity &other) const = default;
    };
    enum class Kind {
        // No body: answers the current request.
        FollowUp,
        // The held operation's own request again.
        Repetition,
        // The request of an operation whose end left the slot uncollected: that end is its answer.
        EndedRepetition,
        // The request of a stored operation that still stands and whose end no run answered: the
        // operation's end answers it.
        StoredRepetition,
        // The request of a capture or an increment cut off before its outcome was stored, whose row
        // the settlement has not brought up to date from the gateway yet: whether it was made is
        // not known, so it is neither answered nor made; asked to try again (unsettledRefusal).
        UnsettledRepetition,
        // Anything else, a body that cannot be read included.
        New,
    };
    struct Classified
    {
        Kind kind = Kind::New;
        Identity identity;
        // A new request that names a waiting sale's merchant charge id and asks something else.
        bool namesAnotherWaitingSale = false;
    };
    // What became of the mark that an end was answered, written on the row it was answered from.
    enum class Mark {
        Written,
        // The row is gone, or holds another operation now: nothing is left to mark.
        NotHeld,
        // Not written (the database locked).
        Refused,
    };
    // A stored row looked up: no value when the database could not be read (nothing is known about
    // the row then), an empty one when no row has it.
    using LookUp = std::optional<std::optional<Entities::Transaction>>;
    // Where the stored operations are read and an answered end is recorded.
    struct StoredOperations
    {
        // The approved operations stored under a merchant charge id that still stand for their
        // request: a sale or a capture waiting for its confirmation, a pre-authorisation neither
        // captured nor cancelled; newest first.
        std::function<std::vector<Entities::Transaction>(const QString &merchantChargeId)> standing;
        // The stored row of a charge by its nine-digit NSU (or by the gateway's charge id): the
        // newest waiting for its confirmation, else the newest.
        std::function<LookUp(const QString &nsu)> charge;
        // Records on this row (by its id) that the end of the operation read on it was answered to
        // the point of sale, as long as the row still holds that operation.
        std::function<Mark(const Entities::Transaction &row)> answered;
        // The operations stored approved under a merchant charge id and undone since (reversed or
        // cancelled, or their reversal owed); newest first.
        std::function<std::vector<Entities::Transaction>(const QString &merchantChargeId)> undone;
    };

    // Ends of sales that wait for no confirmation, kept in memory for their repetitions; beyond
    // this the oldest is dropped.
    static constexpr std::size_t kEndsKept = 8;
    // Ends of sales that wait for their confirmation, kept whole in memory beside their stored rows
    // (a row keeps less than the end: never the cardholder's name); beyond this the oldest is
    // answered from its row.
    static constexpr std::size_t kWaitingEndsKept = 64;

    // The stored operations of the transactions table `transactions` gives (none: the database
    // cannot be read or written).
    static StoredOperations storedIn(std::function<std::shared_ptr<TransactionRepository>()> transactions);

    explicit PayRequestBook(StoredOperations stored);
    // Writes the marks still owed, a last time.
    ~PayRequestBook();

    static Route routeOf(const HttpServiceRequest &request);
    // The answer to an UnsettledRepetition: -1958, without a status (ask again).
    static Exception unsettledRefusal();
    // The one rule for what a request on the pay routes is.
    Classified classify(const HttpServiceRequest &request, Route route) const;

    // The held operation's request, from its start until its end is collected or set aside.
    void hold(const Identity &identity);
    void release();
    bool holds(const Identity &identity) const { return m_held && *m_held == identity; }

    // The current request's answer when it is not the held operation: an end or a refusal.
    const std::optional<HttpServiceResponse> &current() const { return m_current; }
    void setCurrent(const HttpServiceResponse &end) { m_current = end; }
    void followHeld() { m_current.reset(); }

    // The held operation's end, finished and not collected, leaves the slot for a new request:
    // it stays the answer to its request's repetition.
    void setAside(const LibDataContracts::PayResponse &end);
    // Answers an EndedRepetition or a StoredRepetition with its end, which becomes current and is
    // answered from then on (its next repetition is a new request). None when the stored operation
    // no longer stands (confirmed, undone or captured meanwhile): the request is then a new one.
    std::optional<HttpServiceResponse> takeEnd(const Classified &asked);
    // An end answered to its request: its operation is not repeated any more, in any run.
    void answered(const LibDataContracts::PayResponse &end);

    // An end as it is answered now. An operation approved and undone since, by whatever undid it
    // (the screens, this API, the request files, the settlement), does not stand: its end answers
    // not approved, its charge cancelled with its time, and the operator told it was undone at the
    // terminal. Any other answer is answered as it is.
    HttpServiceResponse asAnsweredNow(const HttpServiceResponse &end) const;
    // The end is approved and its stored operation was undone since.
    bool undoneSinceApproved(const LibDataContracts::PayResponse &end) const;
    // What an end undone since its approval tells the operator.
    static QString undoneMessage();
    // The stored operation was approved and has been undone since, by whatever undid it: the one
    // rule by which every front end tells its point of sale that such an operation does not stand.
    static bool undoneAfterApproval(const Entities::Transaction &stored);

    // The refusal of a request that names a waiting sale's merchant charge id but asks something
    // else: final, nothing is charged.
    static Exception anotherWaitingSale();

private:
    struct SetAside
    {
        Identity identity;
        HttpServiceResponse end;
    };
    // The stored operation the request repeats, and whether its merchant charge id names a waiting
    // sale that asked something else.
    struct StoredMatch
    {
        std::optional<Entities::Transaction> operation;
        // The operation is a capture or an increment that ended without being made: what it asked
        // and the errors its end told.
        std::optional<Mapping::FailedContinuation> failed;
        // The capture or increment asked was cut off before its outcome was stored, and its row
        // still waits for the settlement.
        bool unsettled = false;
        bool namesAnother = false;
        // The merchant charge id the request carries.
        QString merchantChargeId;
    };
    StoredMatch storedOperationOf(const Identity &identity) const;
    // An end answered whose mark could not be stored: its NSU and charge id, and the row it was
    // answered from as it was read then (none when it could not be read, or no row had it).
    struct Unmarked
    {
        QString nsu;
        QString chargeId;
        std::optional<Entities::Transaction> row;
    };
    // Records that the end of the operation with this NSU and charge id (read as `row`, when known)
    // was answered; kept in memory when that cannot be stored.
    void markAnswered(const QString &nsu, const QString &chargeId, std::optional<Entities::Transaction> row);
    // Writes again the marks that could not be stored.
    void markAgain();
    // The stored row of the operation whose end carries this NSU and charge id.
    LookUp rowAnswered(const QString &nsu, const QString &chargeId) const;
    bool answeredInThisRun(const Entities::Transaction &stored) const;
    // The stored row of the operation whose end carries this NSU and charge id, when it was undone
    // since.
    std::optional<Entities::Transaction> undoneRowOf(const QString &nsu, const QString &chargeId) const;

    StoredOperations m_stored;
    std::optional<Identity> m_held;
    std::optional<HttpServiceResponse> m_current;
    // Newest last.
    std::deque<SetAside> m_setAside;
    // The ends set aside of operations that their stored rows answer, by NSU; newest last.
    std::deque<std::pair<QString, HttpServiceResponse>> m_waitingEnds;
    // Ends answered in this run whose mark is not stored yet.
    std::vector<Unmarked> m_unmarked;
};

} // namespace tarvex
