#pragma once

#include "TarvexZevoro/HttpService/HttpServiceRecords.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarvex {

// What a request on the local API's pay routes is, and which end answers it: the request of the
// held operation, the current request's end (what the follow-ups answer), the ends that left the
// slot uncollected, and the stored sales that wait for their confirmation.
//
// A sale that was approved and waits for its confirmation is found by its stored row: a request
// of the same route whose merchant charge id, amount, payment type and instalments match such a
// row is that sale's repetition, answered with its end, until this run has answered that end once
// (after a restart too, and however many ends were set aside meanwhile): with its end as it was when
// it was set aside in this run, else with the end its row makes. The same merchant charge
// id asking something else while a sale waits under it is refused. Other ends set aside (declined, or
// of an operation that waits for no confirmation) are kept in memory, the newest few.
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
        // The request of a stored sale that waits for its confirmation: the sale's end answers it.
        StoredRepetition,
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
    // The approved sales stored under a merchant charge id that wait for their confirmation,
    // newest first.
    using WaitingSales = std::function<std::vector<Entities::Transaction>(const QString &merchantChargeId)>;

    // Ends of sales that wait for no confirmation, kept in memory for their repetitions; beyond
    // this the oldest is dropped.
    static constexpr std::size_t kEndsKept = 8;
    // Ends of sales that wait for their confirmation, kept whole in memory beside their stored rows
    // (a row keeps less than the end: never the cardholder's name); beyond this the oldest is
    // answered from its row.
    static constexpr std::size_t kWaitingEndsKept = 64;

    explicit PayRequestBook(WaitingSales waitingSales);

    static Route routeOf(const HttpServiceRequest &request);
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
    // answered from then on (its next repetition is a new request). None when the stored sale no
    // longer waits (confirmed or undone meanwhile): the request is then a new one.
    std::optional<HttpServiceResponse> takeEnd(const Classified &asked);
    // An end answered to its request: its sale is not repeated any more in this run.
    void answered(const LibDataContracts::PayResponse &end);

    // The refusal of a request that names a waiting sale's merchant charge id but asks something
    // else: final, nothing is charged.
    static Exception anotherWaitingSale();

private:
    struct SetAside
    {
        Identity identity;
        HttpServiceResponse end;
    };
    // The stored sale the request repeats, and whether its merchant charge id names another one.
    struct StoredMatch
    {
        std::optional<Entities::Transaction> sale;
        bool namesAnother = false;
    };
    StoredMatch storedSaleOf(const Identity &identity) const;

    WaitingSales m_waitingSales;
    std::optional<Identity> m_held;
    std::optional<HttpServiceResponse> m_current;
    // Newest last.
    std::deque<SetAside> m_setAside;
    // The ends set aside of sales that their stored rows answer, by NSU; newest last.
    std::deque<std::pair<QString, HttpServiceResponse>> m_waitingEnds;
    // NSUs of the sales whose end this run has answered.
    QSet<QString> m_answered;
};

} // namespace tarvex
