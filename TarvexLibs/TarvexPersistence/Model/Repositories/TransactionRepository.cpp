/*
 * Finds, updates and deletes payment transactions by composing SqlCondition clauses, with their
 * values in placeholder order, and passing them to BaseRepository or straight to its core.
 * Creation-time queries run in two stages: the database picks a widened span of candidates, and
 * createdWithin then compares the exact instants. Writes of rows read earlier leave `endAnswered`
 * alone, and writeIfUnchanged also requires the row to stand as it was read. Settlement queries
 * and the purge share unsettledStates, so a change to that set alters both what is worked on and
 * what is kept.
 */
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace tarvex {

namespace {

const Entities::Transaction &entityExample()
{
    // The base class is given a reference to this object, so it is a static that lasts until the
    // program ends.
    static const Entities::Transaction example;
    return example;
}

QString isoWithMs(const QDateTime &moment)
{
    return moment.toString(Qt::ISODateWithMs);
}

// The database reads a stored time without an offset as UTC, though it names local time: it picks
// the candidates of a span widened by more than any zone's offset, and the rows' instants are
// compared here.
constexpr qint64 kWiderThanAnyOffsetSecs = 24 * 3600;

// For 2024-05-10T01:00 at +03:00, widened by minus one day, the instant is 2024-05-09T22:00 in UTC
// and the bound is "2024-05-08T22:00:00.000Z". The lower bound needs a negative number of seconds,
// the upper one a positive.
QString candidateBound(const QDateTime &moment, qint64 widenedBySecs)
{
    return isoWithMs(moment.toUTC().addSecs(widenedBySecs));
}

// The rows whose creation instant lies from `from` to `to`, to the second (either may be left
// open); a row whose time cannot be read stays, as the database picked it.
std::vector<Entities::Transaction> createdWithin(std::vector<Entities::Transaction> rows, const QDateTime &from,
                                                 const QDateTime &to)
{
    std::erase_if(rows, [&](const Entities::Transaction &row) {
        const QDateTime created = TransactionRepository::instantOf(row.getcreationDateTime());
        if (!created.isValid())
            return false;
        // Both sides are cut to whole seconds, so a row created at 10:00:00.900 still falls within
        // an end of 10:00:00.100.
        const qint64 second = created.toSecsSinceEpoch();
        return (from.isValid() && second < from.toSecsSinceEpoch()) || (to.isValid() && second > to.toSecsSinceEpoch());
    });
    return rows;
}

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// "(column=? OR column=? ...)" with one bound value per state, in ascending order so the
// statement text does not depend on the set's iteration order.
template <typename Code>
SqlCondition anyOf(const QString &column, const QSet<Code> &states)
{
    // The set must not be empty: no states would give "()", which is not valid SQL. Callers check
    // for that first or pass the fixed unsettledStates.
    QList<int> codes;
    for (const Code state : states)
        codes << static_cast<int>(state);
    std::sort(codes.begin(), codes.end());
    QStringList terms;
    SqlCondition condition;
    for (const int code : codes) {
        terms << column + QStringLiteral("=?");
        condition.values << code;
    }
    // The parentheses keep the OR terms together when a caller joins more terms with AND.
    condition.clause = QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return condition;
}

// `condition` narrowed to the given states of `column` (no states: not narrowed), in the order
// the rows were stored.
template <typename Code>
SqlCondition narrowedToStatesInRowOrder(SqlCondition condition, const QString &column, const QSet<Code> &states)
{
    // The incoming clause must already hold a WHERE term, since " AND " is appended to it. The
    // filter's values go after the existing ones, as its placeholders do, and ORDER BY has to come
    // last.
    if (!states.isEmpty()) {
        const SqlCondition filter = anyOf(column, states);
        condition.clause += QStringLiteral(" AND ") + filter.clause;
        condition.values += filter.values;
    }
    condition.clause += QStringLiteral(" ORDER BY id");
    return condition;
}

} // namespace

TransactionRepository::TransactionRepository(const QString &databasePath)
    : BaseRepository<Entities::Transaction>(databasePath, entityExample())
{
}

TransactionRepository::~TransactionRepository() = default;

QMap<QString, QVariant> TransactionRepository::columnsWrittenBack(const BaseEntity &entity)
{
    QMap<QString, QVariant> columns = RepositoryCore::writtenColumns(entity);
    columns.remove(QStringLiteral("endAnswered"));
    return columns;
}

SqlCondition TransactionRepository::unchangedSince(const Entities::Transaction &read)
{
    // IS also matches NULL with NULL, so a row read without a charge id can still be found; "="
    // would never match it. The two states are compared with "=", so a row whose stored state is
    // NULL does not match.
    return {QStringLiteral("WHERE id=? AND operationStatus=? AND chargeStatus=? AND transactionId IS ?"),
            {read.getId(), read.getoperationStatus(), read.getchargeStatus(), read.gettransactionId()}};
}

std::optional<bool> TransactionRepository::writeIfUnchanged(const QMap<QString, QVariant> &columns,
                                                            const Entities::Transaction &read) const
{
    // The check and the write are one UPDATE statement, so no other writer can change the row
    // between them. Zero rows written means the condition no longer held.
    const std::optional<int> written = core().updateCounted(columns, unchangedSince(read));
    if (!written)
        return std::nullopt;
    return *written > 0;
}

bool TransactionRepository::update(const BaseEntity &entity) const
{
    return update(columnsWrittenBack(entity), {QStringLiteral("WHERE id=?"), {entity.getId()}});
}

bool TransactionRepository::writeOutcome(const Entities::Transaction &row) const
{
    // The qualified call goes round this class's own update, which would leave `endAnswered` out.
    return BaseRepository<Entities::Transaction>::update(row);
}

std::optional<Entities::Transaction> TransactionRepository::first(const SqlCondition &condition) const
{
    // Fetches all matching rows and keeps the first, so a condition that can match several needs
    // its own ORDER BY, and LIMIT 1 to avoid reading the rest.
    std::vector<Entities::Transaction> rows = getAll(condition);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::optional<Entities::Transaction>
TransactionRepository::getByMerchantTransactionId(const QString &merchantTransactionId) const
{
    return first({QStringLiteral("WHERE merchantTransactionId=?"), {merchantTransactionId}});
}

std::optional<bool> TransactionRepository::isStored(quint64 id) const
{
    const std::optional<QVariantList> ids =
        core().column(QStringLiteral("id"), {QStringLiteral("WHERE id=?"), {id}}, false);
    // A failed read must not pass for a missing row, so it gives no value instead of false.
    if (!ids)
        return std::nullopt;
    return !ids->isEmpty();
}

QDateTime TransactionRepository::instantOf(const QString &stored)
{
    return QDateTime::fromString(stored, Qt::ISODateWithMs);
}

QString TransactionRepository::storedTime(const QString &time)
{
    const QDateTime read = instantOf(time);
    // Qt reads a text without an offset as local time, so only such a text is rewritten:
    // "2024-05-10T12:00:00" stored in a zone at +02:00 becomes "2024-05-10T12:00:00.000+02:00".
    if (!read.isValid() || read.timeSpec() != Qt::LocalTime)
        return time;
    return storedTime(read);
}

QString TransactionRepository::storedTime(const QString &time, const QString &before)
{
    const QDateTime sent = instantOf(time);
    const QDateTime held = instantOf(before);
    // date() and time() give the clock reading in each text's own offset. With
    // "2024-05-10T12:00:00.000+02:00" held and "2024-05-10T12:00:00" sent, the held text is kept
    // even if the terminal now runs at +03:00; a different clock reading is stored as a new time.
    if (sent.isValid() && sent.timeSpec() == Qt::LocalTime && held.isValid() && held.timeSpec() != Qt::LocalTime
        && held.date() == sent.date() && held.time() == sent.time())
        return before;
    return storedTime(time);
}

QString TransactionRepository::storedTime(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    // A QDateTime in plain local time prints without an offset, so it is first converted to one
    // with the offset in force at that moment, which takes daylight saving into account.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

std::vector<Entities::Transaction>
TransactionRepository::getAllCreatedBetween(const QDateTime &from, const QDateTime &to,
                                             const QSet<ChargeStatus::CODE> &states) const
{
    // SQLite's datetime() brings texts with different offsets to one UTC form, so that comparing
    // them as text compares times. The span is only a first selection; createdWithin applies the
    // real limits.
    const SqlCondition created{QStringLiteral("WHERE datetime(creationDateTime) >= datetime(?) "
                                              "AND datetime(creationDateTime) <= datetime(?)"),
                               {candidateBound(from, -kWiderThanAnyOffsetSecs),
                                candidateBound(to, kWiderThanAnyOffsetSecs)}};
    return createdWithin(getAll(narrowedToStatesInRowOrder(created, QStringLiteral("chargeStatus"), states)), from, to);
}

std::vector<Entities::Transaction>
TransactionRepository::getPaginated(quint32 page, quint32 pageSize, std::optional<ChargeStatus::CODE> chargeStatus,
                                    std::optional<OperationStatus::CODE> operationStatus) const
{
    QString dateColumn;
    if (chargeStatus) {
        switch (*chargeStatus) {
        case ChargeStatus::AUTHORIZED:
            dateColumn = QStringLiteral("captureDateTime");
            break;
        case ChargeStatus::PRE_AUTHORIZED:
            dateColumn = QStringLiteral("creationDateTime");
            break;
        case ChargeStatus::CANCELED:
            dateColumn = QStringLiteral("cancelationDateTime");
            break;
        // Other charge states leave the column name empty, which leads to the plain listing below,
        // narrowed by the operation state alone.
        default:
            break;
        }
    }

    SqlCondition condition;
    if (!dateColumn.isEmpty()) {
        // Only the latest transaction(s) of that charge state, by the state's own date.
        const QString states = operationStatus ? QStringLiteral("chargeStatus=? AND operationStatus=?")
                                               : QStringLiteral("chargeStatus=?");
        // The state filter stands twice: inside, it finds the latest date among rows of that
        // state; outside, it drops rows of other states that share the date. DATETIME has a
        // resolution of one second, so several rows can tie for the latest.
        condition.clause = QStringLiteral("WHERE DATETIME(%1)=(SELECT MAX(DATETIME(%1)) FROM %2 WHERE %3) AND %3")
                               .arg(dateColumn, tableName(), states);
        // One round of values for each copy of the filter: with both states given, the order is
        // charge, operation, charge, operation.
        for (int i = 0; i < 2; ++i) {
            condition.values << static_cast<int>(*chargeStatus);
            if (operationStatus)
                condition.values << static_cast<int>(*operationStatus);
        }
        condition.clause += QStringLiteral(" ORDER BY DATETIME(%1) DESC").arg(dateColumn);
    } else {
        if (operationStatus) {
            condition.clause = QStringLiteral("WHERE operationStatus=?");
            condition.values << static_cast<int>(*operationStatus);
        }
        condition.clause += QStringLiteral(" ORDER BY id DESC");
    }
    // Page 3 of 20 rows gives LIMIT 20 OFFSET 40. Requiring a page of at least 1 keeps page - 1
    // from wrapping round, and the product is taken in 64 bits because two 32-bit factors can
    // exceed 32 bits.
    if (page >= 1 && pageSize >= 1) {
        condition.clause += QStringLiteral(" LIMIT ? OFFSET ?");
        condition.values << static_cast<qulonglong>(pageSize)
                         << static_cast<qulonglong>(pageSize) * (static_cast<qulonglong>(page) - 1);
    }
    return getAll(condition);
}

std::vector<Entities::Transaction>
TransactionRepository::getAllCreatedAfter(const QDateTime &from, const QSet<OperationStatus::CODE> &states) const
{
    const SqlCondition created{QStringLiteral("WHERE datetime(creationDateTime) >= datetime(?)"),
                               {candidateBound(from, -kWiderThanAnyOffsetSecs)}};
    // The empty end time is invalid, which createdWithin takes as no upper limit.
    return createdWithin(getAll(narrowedToStatesInRowOrder(created, QStringLiteral("operationStatus"), states)), from,
                         {});
}

std::vector<Entities::Transaction>
TransactionRepository::getByOperationStatus(const QSet<OperationStatus::CODE> &states) const
{
    // Without this return, an empty set would reach anyOf, which needs at least one state.
    if (states.isEmpty())
        return {};
    SqlCondition condition = anyOf(QStringLiteral("operationStatus"), states);
    condition.clause.prepend(QStringLiteral("WHERE "));
    return getAll(condition);
}

std::vector<Entities::Transaction> TransactionRepository::getUnsettled() const
{
    SqlCondition condition = anyOf(QStringLiteral("operationStatus"), unsettledStates());
    // The cancellation test stands outside the state group, so a row in a settled state is still
    // listed while its cancellation is marked as sent. IFNULL counts a missing mark as not sent.
    condition.clause = QStringLiteral("WHERE %1 OR IFNULL(cancelationSent, 0)=1 ORDER BY id").arg(condition.clause);
    return getAll(condition);
}

std::vector<Entities::Transaction>
TransactionRepository::getApprovedAwaitingConfirmation(const QString &merchantChargeId) const
{
    if (merchantChargeId.isEmpty())
        return {};
    return getAll({QStringLiteral("WHERE merchantChargeId=? AND operationStatus=? AND isApproved=? ORDER BY id DESC"),
                   {merchantChargeId, int(OperationStatus::PENDING_CONFIRMATION), true}});
}

std::vector<Entities::Transaction> TransactionRepository::getApprovedStanding(const QString &merchantChargeId) const
{
    if (merchantChargeId.isEmpty())
        return {};
    // The inner parentheses tie PRE_AUTHORIZED, not cancelled and PROCESSED together as the second
    // alternative, while the charge id and the approval apply to both. The values below follow the
    // placeholders, so the approval is bound before the states.
    return getAll({QStringLiteral("WHERE merchantChargeId=? AND isApproved=? AND (operationStatus=? OR (chargeStatus=? "
                                  "AND IFNULL(isCanceled, 0)=0 AND operationStatus=?)) ORDER BY id DESC"),
                   {merchantChargeId, true, int(OperationStatus::PENDING_CONFIRMATION),
                    int(ChargeStatus::PRE_AUTHORIZED), int(OperationStatus::PROCESSED)}});
}

bool TransactionRepository::setEndAnswered(const QString &nsu) const
{
    if (nsu.isEmpty())
        return false;
    // The id is looked up first because several rows can carry the same NSU, and an update by NSU
    // would mark all of them.
    const std::optional<QVariantList> newest =
        core().column(QStringLiteral("id"), {QStringLiteral("WHERE chargeNsu=? ORDER BY id DESC LIMIT 1"), {nsu}}, false);
    if (!newest || newest->isEmpty())
        return false;
    // Only this column: a row read earlier and written whole elsewhere keeps its other values.
    return update({{QStringLiteral("endAnswered"), true}}, {QStringLiteral("WHERE id=?"), {newest->front()}});
}

TransactionRepository::EndMark TransactionRepository::markEndAnswered(const Entities::Transaction &read) const
{
    const SqlCondition sameOperation{QStringLiteral("WHERE id=? AND operationType=? AND amount=?"),
                                     {read.getId(), read.getoperationType(), read.getamount()}};
    // Only this column: a row read earlier and written whole elsewhere keeps its other values.
    if (!update({{QStringLiteral("endAnswered"), true}}, sameOperation))
        return EndMark::Refused;
    // Whether the row held it: written, or written meanwhile by another operation's outcome, which
    // leaves this end nothing to mark either.
    const std::optional<QVariantList> marked = core().column(QStringLiteral("endAnswered"), sameOperation, false);
    // RepositoryCore::update counts a statement that matched no row as a success, so the row is
    // read back under the same condition. Only whether a row is found matters here, not the value
    // in the column.
    if (!marked)
        return EndMark::Refused;
    return marked->isEmpty() ? EndMark::NotHeld : EndMark::Written;
}

std::optional<Entities::Transaction> TransactionRepository::getByChargeNSU(const QString &nsuOrId,
                                                                          NsuPurpose purpose) const
{
    // Flattens the two levels: a look-up that could not run and one that found no row both come
    // back empty.
    return lookUpByChargeNSU(nsuOrId, purpose).value_or(std::nullopt);
}

std::optional<std::optional<Entities::Transaction>> TransactionRepository::lookUpByChargeNSU(const QString &nsuOrId,
                                                                                           NsuPurpose purpose) const
{
    SqlCondition condition;
    const QUuid uuid = QUuid::fromString(nsuOrId);
    // A text that is not a UUID reads as a null one and goes on to the number test. The text is
    // bound as given, so it must match the stored spelling.
    if (!uuid.isNull()) {
        condition = {QStringLiteral("WHERE transactionId=?"), {nsuOrId}};
    } else {
        bool isNumber = false;
        const int number = nsuOrId.toInt(&isNumber, 10);
        // This is a present outer value holding an empty inner one, meaning "no such row", unlike
        // std::nullopt, which means the look-up failed. Numbers beyond 32 bits, such as
        // 2147483648, end here too.
        if (!isNumber || number == 0)
            return std::optional<Entities::Transaction>();
        // The text as given: an NSU padded with zeros matches only a row stored with the same digits.
        condition = {QStringLiteral("WHERE chargeNsu=?"), {nsuOrId}};
    }

    // The rows the purpose applies to first, each group newest first.
    QString applies;
    // The placeholders in `applies` land in ORDER BY, after the one in WHERE, so their values are
    // appended behind the NSU or id already bound.
    switch (purpose) {
    case NsuPurpose::Lookup:
        break;
    case NsuPurpose::Confirmation:
        applies = QStringLiteral("operationStatus=?");
        condition.values << static_cast<int>(OperationStatus::PENDING_CONFIRMATION);
        break;
    case NsuPurpose::Cancellation:
        applies = QStringLiteral("IFNULL(isCanceled, 0)=0 AND chargeStatus IN (?, ?, ?)");
        condition.values << static_cast<int>(ChargeStatus::AUTHORIZED) << static_cast<int>(ChargeStatus::PRE_AUTHORIZED)
                         << static_cast<int>(ChargeStatus::PARTIAL);
        break;
    }
    condition.clause += QStringLiteral(" ORDER BY ");
    // Ranks rows instead of filtering them. For a confirmation, if row 5 is pending confirmation
    // and row 9 is processed, row 5 sorts first despite its lower id; if neither is pending, both
    // rank 1 and row 9 is returned.
    if (!applies.isEmpty())
        condition.clause += QStringLiteral("CASE WHEN %1 THEN 0 ELSE 1 END, ").arg(applies);
    condition.clause += QStringLiteral("id DESC LIMIT 1");
    std::optional<std::vector<Entities::Transaction>> rows = tryGetAll(condition);
    if (!rows)
        return std::nullopt;
    if (rows->empty())
        return std::optional<Entities::Transaction>();
    return std::optional<Entities::Transaction>(std::move(rows->front()));
}

std::optional<Entities::Transaction> TransactionRepository::getSaleAwaitingConfirmation(const QString &reference) const
{
    if (reference.isEmpty())
        return std::nullopt;
    // The states are a filter here, not a ranking as in lookUpByChargeNSU, so a sale in another
    // state is never returned in place of a waiting one.
    return first({QStringLiteral("WHERE merchantTransactionId=? AND operationStatus=? AND IFNULL(isCanceled, 0)=0 "
                                 "AND chargeStatus IN (?, ?, ?) ORDER BY id DESC LIMIT 1"),
                  {reference, static_cast<int>(OperationStatus::PENDING_CONFIRMATION),
                   static_cast<int>(ChargeStatus::AUTHORIZED), static_cast<int>(ChargeStatus::PRE_AUTHORIZED),
                   static_cast<int>(ChargeStatus::PARTIAL)}});
}

SqlCondition TransactionRepository::createdOnDays(const QDate &from, const QDate &to)
{
    // Equal days do not count as a forward range: from 10 May to 10 May selects everything created
    // before 10 May, not that day. From 10 to 11 May selects both days.
    if (from.isValid() && to.isValid() && from < to)
        return {QStringLiteral("WHERE date(creationDateTime) BETWEEN date(?) and date(?)"), {day(from), day(to)}};
    return {QStringLiteral("WHERE date(creationDateTime) < date(?)"), {day(to)}};
}

bool TransactionRepository::deleteAllBetween(const QDate &from, const QDate &to) const
{
    return deleteAll(createdOnDays(from, to));
}

QSet<OperationStatus::CODE> TransactionRepository::unsettledStates()
{
    return {OperationStatus::PENDING, OperationStatus::PENDING_CONFIRMATION, OperationStatus::PENDING_REVERSAL};
}

bool TransactionRepository::deleteSettled(const std::optional<std::pair<QDate, QDate>> &days,
                                          qsizetype &unsettledKept) const
{
    // "WHERE 1" is true for every row and gives the later " AND " terms something to attach to
    // when no days are given.
    SqlCondition scope = days ? createdOnDays(days->first, days->second) : SqlCondition{QStringLiteral("WHERE 1"), {}};
    // A row whose cancellation waits for its outcome is the settlement's to look up.
    SqlCondition unsettled = anyOf(QStringLiteral("operationStatus"), unsettledStates());
    unsettled.clause = QStringLiteral("(%1 OR IFNULL(cancelationSent, 0)=1)").arg(unsettled.clause);

    // A row of unknown state (no status at all) holds nothing known to be owed.
    SqlCondition settled = scope;
    // The NULL test is needed because comparing a NULL status gives NULL, and NOT NULL is still
    // NULL, which would leave such a row out of the deletion.
    settled.clause += QStringLiteral(" AND (operationStatus IS NULL OR NOT ") + unsettled.clause + QLatin1Char(')');
    settled.values += unsettled.values;
    const bool deleted = deleteAll(settled);

    SqlCondition kept = scope;
    kept.clause += QStringLiteral(" AND ") + unsettled.clause;
    kept.values += unsettled.values;
    // Counted after the deletion and in a statement of its own, whether or not the deletion
    // succeeded; the return value reports the deletion alone.
    unsettledKept = getAllInColumn(QStringLiteral("id"), kept, false).size();
    return deleted;
}

} // namespace tarvex
