#include "TarvexZevoro/HttpService/PayRequestBook.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Json/JsonBounds.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Model/DataContracts/Lib/HttpApiContracts.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex {

using nlohmann::json;

namespace {

PayOperationTypeEnum::CODE operationOf(const PayRequestBook::Identity &identity)
{
    switch (identity.route) {
    case PayRequestBook::Route::Authorization:
        return PayOperationTypeEnum::AUTHORIZATION;
    case PayRequestBook::Route::PreAuthorization:
        return identity.hasNsu ? PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
                               : PayOperationTypeEnum::PRE_AUTHORIZATION;
    case PayRequestBook::Route::Capture:
        return PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    }
    return PayOperationTypeEnum::AUTHORIZATION;
}

// One payment, whether a count is 0 or 1.
unsigned instalments(unsigned count)
{
    return std::max(count, 1u);
}

// The amount the operation that wrote the row last asked: an increment's row holds the whole
// amount held, and the increment beside it.
quint64 askedAmount(const Entities::Transaction &stored)
{
    return stored.getoperationType() == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION ? stored.getincrementAmount()
                                                                                            : stored.getamount();
}

// Whether the stored operation is what the request asks for. What the request leaves to the
// cardholder or the operator (the payment type, the instalment type, the count of instalments) is
// whatever the operation took; what it names must be what the operation took.
bool asksFor(const LibDataContracts::PayRequest &request, const Entities::Transaction &stored, quint64 asked)
{
    if (request.amount != asked)
        return false;
    if (request.paymentType != PaymentType::ASK_USER && request.paymentType != PaymentType::UNDEFINED
        && int(request.paymentType) != stored.getpaymentType())
        return false;
    if (request.installmentType != InstallmentType::UNDEFINED && int(request.installmentType) != stored.getinstallmentType())
        return false;
    return request.installmentNumber == 0
           || instalments(request.installmentNumber) == instalments(stored.getinstallmentNumber());
}

bool asksFor(const LibDataContracts::PayRequest &request, const Entities::Transaction &stored)
{
    return asksFor(request, stored, askedAmount(stored));
}

// An approved operation that still stands for its request: a sale or a capture waiting for its
// confirmation, a pre-authorisation or its increment neither captured nor cancelled.
bool stands(const Entities::Transaction &stored)
{
    if (!stored.getisApproved() || stored.getchargeNsu().isEmpty())
        return false;
    switch (stored.getoperationType()) {
    case PayOperationTypeEnum::AUTHORIZATION:
    case PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE:
        return stored.getoperationStatus() == OperationStatus::PENDING_CONFIRMATION;
    case PayOperationTypeEnum::PRE_AUTHORIZATION:
    case PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION:
        return stored.getchargeStatus() == ChargeStatus::PRE_AUTHORIZED && !stored.getisCanceled()
               && stored.getoperationStatus() == OperationStatus::PROCESSED;
    default:
        return false;
    }
}

// An operation approved and undone since: reversed or cancelled (by the screens, the local API, the
// request files or the settlement), its reversal owed, or its charge no longer authorised.
bool undoneSince(const Entities::Transaction &stored)
{
    return stored.getisCanceled() || stored.getchargeStatus() == ChargeStatus::CANCELED
           || stored.getchargeStatus() == ChargeStatus::NOT_AUTHORIZED
           || stored.getoperationStatus() == OperationStatus::PENDING_REVERSAL;
}

// A capture or an increment that ended without being made and left its pre-authorisation undone
// (its chip card did not complete it, so the whole pre-authorisation was reversed; or the gateway
// refused it because the pre-authorisation had ended there): nothing else can be made on that
// pre-authorisation, and its request sent again is answered with that end. One the gateway refused
// while the pre-authorisation stands is not: its request sent again is made.
std::optional<Mapping::FailedContinuation> failedAndUndone(const Entities::Transaction &stored)
{
    if (!undoneSince(stored))
        return std::nullopt;
    return Mapping::failedContinuationOf(stored);
}

HttpServiceResponse answerOf(const LibDataContracts::PayResponse &response)
{
    return jsonResponse(QByteArray::fromStdString(json(response).dump()));
}

// A stored operation's end as its operation answered it: finished, approved, with its charge.
LibDataContracts::PayResponse endOf(const Entities::Transaction &stored)
{
    LibDataContracts::PayResponse end;
    end.success = true;
    end.status = TransactionStatus::FINISHED;
    end.isApproved = std::make_shared<bool>(true);
    auto charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    Mapping::toPaymentResultCharge(stored, *charge);
    // An increment told the id it was asked under; the row keeps its pre-authorisation's.
    charge->merchantChargeId = stored.getoperationType() == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
                                   ? stored.getincrementMerchantChargeId()
                                   : stored.getmerchantChargeId();
    // The stored times name their instants (a row of an earlier version, without an offset, local
    // time); the operation's end told them in local time with their offset.
    charge->creationDateTime = Mapping::toLocalIsoTime(stored.getcreationDateTime());
    charge->captureDateTime = Mapping::toLocalIsoTime(stored.getcaptureDateTime());
    end.charge = charge;
    return end;
}

// The end of a capture or an increment not made, as it was answered: not approved, its errors (the
// card's -1942, or the gateway's), the pre-authorisation's charge as the gateway holds it, and no
// receipt. The row's approval is the pre-authorisation's, never the operation's.
LibDataContracts::PayResponse failedEndOf(const Entities::Transaction &stored, const Mapping::FailedContinuation &failed,
                                          const QString &merchantChargeId)
{
    LibDataContracts::PayResponse end;
    end.success = false;
    end.status = TransactionStatus::FINISHED;
    end.isApproved = std::make_shared<bool>(false);
    end.errors = failed.errors;
    end.operatorMessage = failed.operatorMessage;
    auto charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    Mapping::toPaymentResultCharge(stored, *charge);
    charge->isApproved = false;
    charge->isCanceled = true;
    charge->merchantReceipt.clear();
    charge->cardholderReceipt.clear();
    charge->merchantChargeId = merchantChargeId;
    charge->creationDateTime = Mapping::toLocalIsoTime(stored.getcreationDateTime());
    charge->captureDateTime = Mapping::toLocalIsoTime(stored.getcaptureDateTime());
    charge->cancelationDateTime = Mapping::toLocalIsoTime(stored.getcancelationDateTime());
    end.charge = charge;
    return end;
}

QString nsuOf(const LibDataContracts::PayResponse &end)
{
    return end.charge ? end.charge->nsu : QString();
}

bool approved(const LibDataContracts::PayResponse &end)
{
    return end.isApproved && *end.isApproved && end.charge && !end.charge->nsu.isEmpty();
}

// Whether two reads of a row hold the same operation: a capture or an increment written on a
// pre-authorisation's row since is an operation of its own.
bool sameOperation(const Entities::Transaction &one, const Entities::Transaction &other)
{
    return one.getId() == other.getId() && one.getoperationType() == other.getoperationType()
           && one.getamount() == other.getamount();
}

// A capture or an increment named on its pre-authorisation's row before it went (see the payment's
// online step), whose outcome is not stored: the row stays pending until the settlement writes what
// the gateway holds, and no point of sale was answered its end.
bool cutOff(const Entities::Transaction &stored, PayOperationTypeEnum::CODE operation)
{
    return stored.getoperationType() == operation && stored.getoperationStatus() == OperationStatus::PENDING
           && !stored.getendAnswered();
}

} // namespace

PayRequestBook::StoredOperations
PayRequestBook::storedIn(std::function<std::shared_ptr<TransactionRepository>()> transactions)
{
    StoredOperations stored;
    stored.standing = [transactions](const QString &merchantChargeId) -> std::vector<Entities::Transaction> {
        const std::shared_ptr<TransactionRepository> rows = transactions();
        return rows ? rows->getApprovedStanding(merchantChargeId) : std::vector<Entities::Transaction>();
    };
    stored.charge = [transactions](const QString &nsu) -> LookUp {
        const std::shared_ptr<TransactionRepository> rows = transactions();
        return rows ? rows->lookUpByChargeNSU(nsu, TransactionRepository::NsuPurpose::Confirmation) : std::nullopt;
    };
    stored.answered = [transactions](const Entities::Transaction &row) {
        const std::shared_ptr<TransactionRepository> rows = transactions();
        switch (rows ? rows->markEndAnswered(row) : TransactionRepository::EndMark::Refused) {
        case TransactionRepository::EndMark::Written:
            return Mark::Written;
        case TransactionRepository::EndMark::NotHeld:
            qInfo().noquote() << "The row of an end answered is gone or holds another operation now: nothing is "
                                 "left to mark; NSU:"
                              << row.getchargeNsu();
            return Mark::NotHeld;
        case TransactionRepository::EndMark::Refused:
            break;
        }
        qWarning().noquote() << "That the end was answered could not be stored; NSU:" << row.getchargeNsu();
        return Mark::Refused;
    };
    stored.undone = [transactions](const QString &merchantChargeId) -> std::vector<Entities::Transaction> {
        const std::shared_ptr<TransactionRepository> rows = transactions();
        if (!rows || merchantChargeId.isEmpty())
            return {};
        return rows->getAll({QStringLiteral("WHERE merchantChargeId=? AND isApproved=? AND chargeNsu<>'' AND "
                                            "(IFNULL(isCanceled, 0)=1 OR chargeStatus IN (?, ?) OR operationStatus=?) "
                                            "ORDER BY id DESC"),
                             {merchantChargeId, true, int(ChargeStatus::CANCELED), int(ChargeStatus::NOT_AUTHORIZED),
                              int(OperationStatus::PENDING_REVERSAL)}});
    };
    return stored;
}

PayRequestBook::PayRequestBook(StoredOperations stored) : m_stored(std::move(stored)) {}

PayRequestBook::~PayRequestBook()
{
    markAgain();
}

Exception PayRequestBook::unsettledRefusal()
{
    return Exception(Exception::CODE(-1958),
                     QStringLiteral("The outcome of this capture or increment, cut off before it was stored, is not "
                                    "settled with the gateway yet: nothing is charged; send the request again."));
}

PayRequestBook::Route PayRequestBook::routeOf(const HttpServiceRequest &request)
{
    const QString path = request.url.path(QUrl::FullyDecoded);
    if (path == QLatin1String("/v1/charge/preauthorization"))
        return Route::PreAuthorization;
    if (path == QLatin1String("/v1/charge/capture"))
        return Route::Capture;
    return Route::Authorization;
}

PayRequestBook::Classified PayRequestBook::classify(const HttpServiceRequest &request, Route route) const
{
    Classified result;
    // A body of nothing but white space carries no request either.
    if (request.body.trimmed().isEmpty()) {
        result.kind = Kind::FollowUp;
        return result;
    }
    Identity &identity = result.identity;
    identity.route = route;
    identity.hasNsu = request.query.hasQueryItem(QStringLiteral("nsu"));
    if (identity.hasNsu) {
        // The NSU however it is written (with or without its leading zeros) names one operation.
        const QString nsu = request.queryItem(QStringLiteral("nsu"));
        identity.nsu = NsuText::padded(nsu).value_or(nsu);
    }
    // A body that cannot be read repeats nothing: whatever was held or set aside had been read. One
    // out of bounds is not even parsed: writing it out would overflow the stack.
    if (!JsonBounds::requestBody().admits(request.body))
        return result;
    const json body = json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr,
                                  false);
    if (body.is_discarded())
        return result;
    // Objects keep their keys sorted: the same request however it is spaced or ordered.
    identity.body = QByteArray::fromStdString(body.dump());
    if (holds(identity)) {
        result.kind = Kind::Repetition;
        return result;
    }
    if (std::any_of(m_setAside.begin(), m_setAside.end(), [&](const SetAside &kept) { return kept.identity == identity; })) {
        result.kind = Kind::EndedRepetition;
        return result;
    }
    const StoredMatch stored = storedOperationOf(identity);
    if (stored.operation)
        result.kind = Kind::StoredRepetition;
    else if (stored.unsettled)
        result.kind = Kind::UnsettledRepetition;
    result.namesAnotherWaitingSale = stored.namesAnother;
    return result;
}

PayRequestBook::StoredMatch PayRequestBook::storedOperationOf(const Identity &identity) const
{
    StoredMatch match;
    if (identity.body.isEmpty())
        return match;
    LibDataContracts::PayRequest request;
    try {
        request = json::parse(identity.body.toStdString()).get<LibDataContracts::PayRequest>();
    } catch (const std::exception &) {
        // Not a payment request: it is refused as a new one.
        return match;
    }
    match.merchantChargeId = request.merchantChargeId;
    const PayOperationTypeEnum::CODE operation = operationOf(identity);
    if (operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE) {
        // A capture is stored on the row of the pre-authorisation it names, under that one's
        // merchant charge id: it is found there, and only there.
        const std::optional<QString> named = NsuText::padded(request.originalNsu);
        if (!named || !m_stored.charge)
            return match;
        const std::optional<Entities::Transaction> stored = m_stored.charge(*named).value_or(std::nullopt);
        // A capture that failed is answered with its end whenever it is asked, whatever merchant
        // charge id it carries: its end stays what it was.
        if (stored && stored->getoperationType() == operation) {
            if (const std::optional<Mapping::FailedContinuation> failed = failedAndUndone(*stored)) {
                if (asksFor(request, *stored, failed->amount)) {
                    match.operation = stored;
                    match.failed = failed;
                }
                return match;
            }
        }
        if (stored && stored->getoperationType() == operation && !stored->getendAnswered()
            && !answeredInThisRun(*stored) && (stands(*stored) || (stored->getisApproved() && undoneSince(*stored)))
            && asksFor(request, *stored))
            match.operation = stored;
        else if (stored && cutOff(*stored, operation) && stored->getamount() == request.amount)
            match.unsettled = true;
        return match;
    }
    if (operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION) {
        // An increment is written on the row of the pre-authorisation its query names, with what it
        // asked and under which id: found there, and only there. Without an id, an increment of
        // the same amount cannot be told from the next one.
        if (request.merchantChargeId.isEmpty() || !m_stored.charge)
            return match;
        const std::optional<Entities::Transaction> stored = m_stored.charge(identity.nsu).value_or(std::nullopt);
        if (stored && stored->getoperationType() == operation) {
            if (const std::optional<Mapping::FailedContinuation> failed = failedAndUndone(*stored)) {
                if (failed->merchantChargeId == request.merchantChargeId && asksFor(request, *stored, failed->amount)) {
                    match.operation = stored;
                    match.failed = failed;
                }
                return match;
            }
        }
        if (stored && stored->getoperationType() == operation && stands(*stored) && !stored->getendAnswered()
            && !answeredInThisRun(*stored) && stored->getincrementMerchantChargeId() == request.merchantChargeId
            && asksFor(request, *stored))
            match.operation = stored;
        else if (stored && cutOff(*stored, operation) && stored->getincrementMerchantChargeId() == request.merchantChargeId
                 && stored->getincrementAmount() == request.amount)
            match.unsettled = true;
        return match;
    }
    if (request.merchantChargeId.isEmpty() || !m_stored.standing)
        return match;
    for (const Entities::Transaction &stored : m_stored.standing(request.merchantChargeId)) {
        if (stored.getoperationType() != int(operation) || !stands(stored))
            continue;
        if (!asksFor(request, stored)) {
            // Answered or not, a sale waiting for its confirmation holds its id.
            if (operation == PayOperationTypeEnum::AUTHORIZATION)
                match.namesAnother = true;
        } else if (!stored.getendAnswered() && !answeredInThisRun(stored)) {
            match.operation = stored;
            match.namesAnother = false;
            return match;
        }
    }
    // An operation undone before its end was answered still answers its request: with its end as
    // it stands, so that its point of sale learns nothing was charged, and nothing is charged again.
    if (!m_stored.undone)
        return match;
    for (const Entities::Transaction &stored : m_stored.undone(request.merchantChargeId)) {
        if (stored.getoperationType() == int(operation) && stored.getisApproved() && !stored.getchargeNsu().isEmpty()
            && undoneSince(stored) && !stored.getendAnswered() && !answeredInThisRun(stored) && asksFor(request, stored)) {
            match.operation = stored;
            return match;
        }
    }
    return match;
}

void PayRequestBook::hold(const Identity &identity)
{
    markAgain();
    m_held = identity;
}

void PayRequestBook::release()
{
    m_held.reset();
}

void PayRequestBook::setAside(const LibDataContracts::PayResponse &end)
{
    if (!m_held)
        return;
    const Identity identity = *m_held;
    // An operation approved that still stands is found by its stored row, as long as it stands;
    // its end is kept whole beside it, for the fields the row does not keep.
    if (approved(end)) {
        const StoredMatch stored = storedOperationOf(identity);
        if (stored.operation && stored.operation->getchargeNsu() == nsuOf(end)) {
            // A capture is written on its pre-authorisation's row: the row answers only the newest
            // operation on it, and so does the end kept beside it.
            std::erase_if(m_waitingEnds, [&](const auto &kept) { return kept.first == nsuOf(end); });
            if (m_waitingEnds.size() == kWaitingEndsKept)
                m_waitingEnds.pop_front();
            m_waitingEnds.emplace_back(nsuOf(end), answerOf(end));
            return;
        }
    }
    if (m_setAside.size() == kEndsKept) {
        qWarning() << "Too many uncollected ends: the oldest is no longer the answer to its repetition";
        m_setAside.pop_front();
    }
    m_setAside.push_back({identity, answerOf(end)});
}

std::optional<HttpServiceResponse> PayRequestBook::takeEnd(const Classified &asked)
{
    markAgain();
    const auto kept = std::find_if(m_setAside.begin(), m_setAside.end(),
                                   [&](const SetAside &end) { return end.identity == asked.identity; });
    if (kept != m_setAside.end()) {
        m_current = kept->end;
        m_setAside.erase(kept);
        const json end = json::parse(m_current->body.toStdString(), nullptr, false);
        if (end.is_object() && end.value("isApproved", json()) == true && end.value("charge", json()).is_object()) {
            const json &charge = end["charge"];
            const auto text = [&](const char *field) {
                return QString::fromStdString(charge.value(field, json()).is_string() ? charge[field].get<std::string>()
                                                                                       : std::string());
            };
            const QString nsu = text("nsu");
            if (!nsu.isEmpty())
                markAnswered(nsu, text("transactionId"), std::nullopt);
        }
        return asAnsweredNow(*m_current);
    }
    const StoredMatch stored = storedOperationOf(asked.identity);
    if (!stored.operation)
        return std::nullopt;
    if (stored.failed) {
        // Nothing was made: there is no end to mark answered, and it answers every time it is asked.
        qInfo().noquote() << "A repetition of a capture or an increment that failed is answered with its end; NSU:"
                          << stored.operation->getchargeNsu();
        m_current = answerOf(failedEndOf(*stored.operation, *stored.failed, stored.merchantChargeId));
        return *m_current;
    }
    LibDataContracts::PayResponse end = endOf(*stored.operation);
    // A capture is stored on its pre-authorisation's row, under that one's id: its own end named the
    // id its request gave it.
    if (stored.operation->getoperationType() == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        end.charge->merchantChargeId = stored.merchantChargeId;
    qInfo().noquote() << "A repetition of an approved operation whose end was not answered yet is answered with its "
                         "end; NSU:"
                      << nsuOf(end);
    markAnswered(nsuOf(end), end.charge->transactionId, stored.operation);
    const auto whole = std::find_if(m_waitingEnds.begin(), m_waitingEnds.end(),
                                    [&](const auto &kept) { return kept.first == nsuOf(end); });
    if (whole != m_waitingEnds.end()) {
        m_current = whole->second;
        m_waitingEnds.erase(whole);
    } else {
        m_current = answerOf(end);
    }
    return asAnsweredNow(*m_current);
}

void PayRequestBook::answered(const LibDataContracts::PayResponse &end)
{
    markAgain();
    if (approved(end))
        markAnswered(nsuOf(end), end.charge->transactionId, std::nullopt);
}

void PayRequestBook::markAnswered(const QString &nsu, const QString &chargeId, std::optional<Entities::Transaction> row)
{
    if (!m_stored.answered)
        return;
    if (!row)
        row = rowAnswered(nsu, chargeId).value_or(std::nullopt);
    if (row && m_stored.answered(*row) != Mark::Refused)
        return;
    // Kept as answered for this run whatever becomes of the mark: answering that end again to a
    // new request would tell a point of sale that a payment it asks for was made. A row that
    // cannot be read either leaves every operation stored under the NSU answered.
    qWarning().noquote() << "The end stays answered for this run; its mark is written again at the next request. NSU:"
                         << nsu;
    m_unmarked.push_back({nsu, chargeId, std::move(row)});
}

void PayRequestBook::markAgain()
{
    if (m_unmarked.empty() || !m_stored.answered)
        return;
    // Each mark on its own row. A refusal, or a row that could not be read, ends the pass (the
    // database locked refuses the others too, each after its own wait for the lock) and puts that
    // mark last: the next pass tries the others first, so no mark holds the others back.
    std::vector<Unmarked> refused;
    auto next = m_unmarked.begin();
    for (; next != m_unmarked.end() && refused.empty(); ++next) {
        if (!next->row) {
            LookUp read = rowAnswered(next->nsu, next->chargeId);
            // Nothing is known about the row: it may stand, its end answered, until it is read.
            if (!read) {
                refused.push_back(std::move(*next));
                continue;
            }
            next->row = std::move(*read);
        }
        // No row has it, or the row is gone or holds another operation now: nothing is left to
        // repeat, nothing to mark.
        if (next->row && m_stored.answered(*next->row) == Mark::Refused)
            refused.push_back(std::move(*next));
    }
    m_unmarked.erase(m_unmarked.begin(), next);
    m_unmarked.insert(m_unmarked.end(), std::make_move_iterator(refused.begin()), std::make_move_iterator(refused.end()));
}

PayRequestBook::LookUp PayRequestBook::rowAnswered(const QString &nsu, const QString &chargeId) const
{
    if (nsu.isEmpty() || !m_stored.charge)
        return std::optional<Entities::Transaction>();
    LookUp row = m_stored.charge(nsu);
    // A gateway may hand an NSU out again: the row its NSU finds may be another charge's, and then
    // the end's own charge id finds its row.
    if (row && *row && !chargeId.isEmpty() && !(*row)->gettransactionId().isEmpty()
        && (*row)->gettransactionId() != chargeId) {
        row = m_stored.charge(chargeId);
        if (row && *row && (*row)->getchargeNsu() != nsu)
            *row = std::nullopt;
    }
    return row;
}

bool PayRequestBook::answeredInThisRun(const Entities::Transaction &stored) const
{
    return std::any_of(m_unmarked.begin(), m_unmarked.end(), [&](const Unmarked &kept) {
        return kept.nsu == stored.getchargeNsu() && (!kept.row || sameOperation(*kept.row, stored));
    });
}

std::optional<Entities::Transaction> PayRequestBook::undoneRowOf(const QString &nsu, const QString &chargeId) const
{
    if (nsu.isEmpty() || !m_stored.charge)
        return std::nullopt;
    const std::optional<Entities::Transaction> stored = m_stored.charge(nsu).value_or(std::nullopt);
    // A gateway may hand an NSU out again: a row of another charge says nothing of this one.
    if (!stored || (!chargeId.isEmpty() && !stored->gettransactionId().isEmpty() && stored->gettransactionId() != chargeId))
        return std::nullopt;
    if (!undoneSince(*stored))
        return std::nullopt;
    return stored;
}

bool PayRequestBook::undoneSinceApproved(const LibDataContracts::PayResponse &end) const
{
    return approved(end) && undoneRowOf(end.charge->nsu, end.charge->transactionId).has_value();
}

QString PayRequestBook::undoneMessage()
{
    return QStringLiteral("DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO");
}

HttpServiceResponse PayRequestBook::asAnsweredNow(const HttpServiceResponse &end) const
{
    json answer = json::parse(end.body.constData(), end.body.constData() + end.body.size(), nullptr, false);
    if (!answer.is_object() || answer.value("status", json()) != "FINISHED" || answer.value("isApproved", json()) != true
        || !answer.value("charge", json()).is_object())
        return end;
    json &charge = answer["charge"];
    const QString nsu = QString::fromStdString(charge.value("nsu", json()).is_string() ? charge["nsu"].get<std::string>()
                                                                                        : std::string());
    const QString chargeId = QString::fromStdString(
        charge.value("transactionId", json()).is_string() ? charge["transactionId"].get<std::string>() : std::string());
    const std::optional<Entities::Transaction> undone = undoneRowOf(nsu, chargeId);
    if (!undone)
        return end;
    qInfo().noquote() << "The end of an operation undone since its approval is answered as not standing; NSU:" << nsu;
    // The same answer with what became of it: a point of sale that books what it is told books
    // nothing, and its charge reads as the lists of charges show it.
    answer["isApproved"] = false;
    answer["operatorMessage"] = undoneMessage().toStdString();
    charge["isCanceled"] = true;
    const QString canceledAt = Mapping::toLocalIsoTime(undone->getcancelationDateTime());
    charge["cancelationDateTime"] = canceledAt.isEmpty() ? json() : json(canceledAt.toStdString());
    HttpServiceResponse now = end;
    now.body = QByteArray::fromStdString(answer.dump());
    return now;
}

bool PayRequestBook::undoneAfterApproval(const Entities::Transaction &stored)
{
    return stored.getisApproved() && !stored.getchargeNsu().isEmpty() && undoneSince(stored);
}

Exception PayRequestBook::anotherWaitingSale()
{
    return Exception(Exception::CODE(-1968),
                     QStringLiteral("The merchantChargeId names a sale approved and waiting for its confirmation that "
                                    "asked another amount, payment type or instalments: nothing is charged. Confirm "
                                    "or undo that sale, or name this payment with a merchantChargeId of its own."));
}

} // namespace tarvex
