#pragma once

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/Repositories/BaseRepository.h"
#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tarvex {

// The terminal's payment transactions (table "Transactions") and the queries the payment
// libraries need.
class TARVEXPERSISTENCE_EXPORT TransactionRepository : public BaseRepository<Entities::Transaction>
{
public:
    explicit TransactionRepository(const QString &databasePath);
    ~TransactionRepository() override;

    using BaseRepository<Entities::Transaction>::update;
    // Writes every column of the row (by its id) but `endAnswered`. Whether the end of the
    // operation on a row was answered is changed only by setEndAnswered and by writeOutcome: a
    // writer that read the row before its end was answered (a settlement pass, a confirmation, an
    // undo, a cancellation) never takes the mark back.
    bool update(const BaseEntity &entity) const override;
    // Writes the row of an operation's own outcome (by its id), `endAnswered` included: the
    // outcome now on the row is answered to nobody yet.
    virtual bool writeOutcome(const Entities::Transaction &row) const;
    // The columns a write of a row read earlier writes: every column but "id" and "endAnswered".
    static QMap<QString, QVariant> columnsWrittenBack(const BaseEntity &entity);
    // The stored state a write of a row read earlier is conditioned on: the row's id, operation
    // state, charge state and charge id as `read` holds them. Another writer's undo, cancellation,
    // confirmation or settlement changes one of them.
    static SqlCondition unchangedSince(const Entities::Transaction &read);
    // Writes `columns` on the row `read` came from only while that row still stands as read
    // (unchangedSince). True when written; false when another writer changed the row since it was
    // read, or it is gone; no value when the statement could not run.
    virtual std::optional<bool> writeIfUnchanged(const QMap<QString, QVariant> &columns,
                                                 const Entities::Transaction &read) const;

    virtual std::optional<Entities::Transaction> getByMerchantTransactionId(const QString &merchantTransactionId) const;
    // Whether the row with this id is stored; no value when it could not be read (then nothing
    // is known about the row).
    virtual std::optional<bool> isStored(quint64 id) const;
    // A stored time as the instant it names: one written with its offset (or in UTC) read so, one
    // written without (by an earlier version) read as local time; invalid when unreadable.
    static QDateTime instantOf(const QString &stored);
    // A time as it is stored, naming its instant in any zone the program runs in later: a text
    // with its offset (or in UTC) kept as it is, one without (the gateway's local time) given the
    // offset in force as it is stored; an empty or unreadable text kept as it is.
    static QString storedTime(const QString &time);
    // As above, for a time that replaces `before` on a row: the gateway sends a charge's times
    // again on every look-up, without their offset, and the one the row holds for the same local
    // time keeps the offset in force when it first came (the terminal's zone may have changed since).
    static QString storedTime(const QString &time, const QString &before);
    // An instant as it is stored: in local time with its offset.
    static QString storedTime(const QDateTime &moment);
    // Transactions created from `from` to `to` (both included, to the second, as instants) whose charge state
    // is one of `states` (any state when the set is empty), in row order.
    virtual std::vector<Entities::Transaction> getAllCreatedBetween(const QDateTime &from, const QDateTime &to,
                                                                    const QSet<ChargeStatus::CODE> &states) const;
    // Page `page` (from 1) of `pageSize` rows, newest first; page or size 0 gives every row. With
    // a charge state that has a date (authorized, pre-authorized, canceled) only the latest
    // transaction(s) of that state are listed.
    virtual std::vector<Entities::Transaction> getPaginated(quint32 page, quint32 pageSize,
                                                            std::optional<ChargeStatus::CODE> chargeStatus,
                                                            std::optional<OperationStatus::CODE> operationStatus) const;
    // Transactions created at or after `from` (to the second, as instants) whose operation state is one of
    // `states` (any state when the set is empty), in row order.
    virtual std::vector<Entities::Transaction> getAllCreatedAfter(const QDateTime &from,
                                                                  const QSet<OperationStatus::CODE> &states) const;
    // Transactions in one of the operation states; an empty set gives no rows.
    virtual std::vector<Entities::Transaction> getByOperationStatus(const QSet<OperationStatus::CODE> &states) const;
    // The rows the settlement works on: those in an unsettled state (unsettledStates) and those
    // whose cancellation was sent and waits for its outcome (cancelationSent), in row order.
    virtual std::vector<Entities::Transaction> getUnsettled() const;
    // What a row is looked up by its NSU for. A gateway may hand an NSU out again, so several
    // rows can hold one: an operation acts on the newest row it applies to.
    enum class NsuPurpose {
        // Any row: the newest.
        Lookup,
        // A confirmation or an undo: the sale waiting for its confirmation.
        Confirmation,
        // A cancellation: the approved charge not cancelled yet.
        Cancellation,
    };
    // By the gateway's transaction id when `nsuOrId` is a UUID, else by the NSU text exactly as
    // given when it reads as a non-zero 32-bit number; anything else finds nothing without a query.
    // Among the rows found, the newest one the purpose applies to; when it applies to none, the
    // newest row (whose state then tells the caller why the operation is refused).
    virtual std::optional<Entities::Transaction> getByChargeNSU(const QString &nsuOrId,
                                                                NsuPurpose purpose = NsuPurpose::Lookup) const;
    // As getByChargeNSU, telling a row no one stored from a database that could not be read: no
    // value when the look-up could not run (then nothing is known about the rows), an empty one
    // when no row has it.
    virtual std::optional<std::optional<Entities::Transaction>> lookUpByChargeNSU(
        const QString &nsuOrId, NsuPurpose purpose = NsuPurpose::Lookup) const;
    // The approved charges stored under `merchantChargeId` that wait for their confirmation
    // (PENDING_CONFIRMATION), newest first; none for an empty id.
    virtual std::vector<Entities::Transaction> getApprovedAwaitingConfirmation(const QString &merchantChargeId) const;
    // The approved operations stored under `merchantChargeId` that still stand for the request that
    // made them, newest first: a sale or a capture waiting for its confirmation
    // (PENDING_CONFIRMATION), and a pre-authorisation processed and neither captured nor cancelled
    // (PRE_AUTHORIZED); none for an empty id.
    virtual std::vector<Entities::Transaction> getApprovedStanding(const QString &merchantChargeId) const;
    // Marks the end of the operation on the newest row of this NSU as answered to the point of
    // sale. False when no row has the NSU or it could not be written.
    virtual bool setEndAnswered(const QString &nsu) const;
    // What became of the mark that the end of an operation read on a row was answered.
    enum class EndMark {
        Written,
        // The row is gone, or holds another operation now (a capture or an increment written on it
        // since, whose end nobody was answered): nothing is left to mark.
        NotHeld,
        // It could not be written (the database locked): the row is as it was.
        Refused,
    };
    // Marks as answered the end of the operation `read` holds, on that row (by its id) and only
    // while the row still holds that operation (the same operation type and amount); whatever else
    // carries its NSU is left as it is.
    virtual EndMark markEndAnswered(const Entities::Transaction &read) const;
    // The approved sale, not cancelled, that waits for its confirmation, by its merchant
    // transaction id: the id the library gave the charge, which only the request files hand out
    // (their 027), unlike the merchant charge id a front end may choose itself. The newest when
    // several are; nothing when none waits.
    virtual std::optional<Entities::Transaction> getSaleAwaitingConfirmation(const QString &reference) const;
    // Deletes the transactions created on the days from `from` to `to`, both included; when the
    // range is not a valid forward range, those created before the day `to`.
    virtual bool deleteAllBetween(const QDate &from, const QDate &to) const;

    // The operation states of rows that still stand for money owed or a charge whose outcome is
    // not settled (pending, pending confirmation, pending reversal). No wipe or purge deletes them.
    static QSet<OperationStatus::CODE> unsettledStates();
    // Deletes the settled transactions (every state but the unsettled ones, and no row whose
    // cancellation waits for its outcome); with a day range,
    // only those created on those days, the range read as by deleteAllBetween. `unsettledKept`
    // receives how many unsettled rows the deletion left in place (in the range, when given).
    // False when a statement failed.
    virtual bool deleteSettled(const std::optional<std::pair<QDate, QDate>> &days, qsizetype &unsettledKept) const;

private:
    std::optional<Entities::Transaction> first(const SqlCondition &condition) const;
    static SqlCondition createdOnDays(const QDate &from, const QDate &to);
};

} // namespace tarvex
