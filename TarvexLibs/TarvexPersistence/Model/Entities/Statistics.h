/*
 * Holds usage counters as the columns of one row. Apart from id, each column is a quint32 that
 * starts at 0 with its default flag set, so a fresh object makes BaseEntity define it as INTEGER
 * NOT NULL DEFAULT 0, acquirerId included.
 */
#pragma once

#include "TarvexPersistence/Model/Entities/BaseEntity.h"

namespace tarvex::Entities {

// Usage counters of one acquirer (table "Statistics").
class TARVEXPERSISTENCE_EXPORT Statistics : public BaseEntity
{
    Q_OBJECT
    Q_CLASSINFO("tableName", "Statistics")
    TARVEX_ENTITY_ID
    TARVEX_ENTITY_COLUMN(quint32, acquirerId, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalMagneticCardReadings, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalIccInserted, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalContactlessEmvInserted, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalTransactionsDeniedOffline, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalTransactionsInitiated, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalTransactionsCompleted, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalReversals, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalCredit, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalDebit, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalCancelations, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalPreAuthorizations, true, 0)
    TARVEX_ENTITY_COLUMN(quint32, totalVoucher, true, 0)

public:
    Statistics();
    Statistics(const Statistics &other);
    // Leaves the source unchanged. BaseRepository::select relies on it when its vector of rows
    // grows.
    Statistics(Statistics &&other) noexcept;
    // Takes over the id as well, so a later update by id writes to the row `other` stands for.
    Statistics &operator=(const Statistics &other);
    Statistics &operator=(Statistics &&other) noexcept;
    ~Statistics() override;
};

} // namespace tarvex::Entities
