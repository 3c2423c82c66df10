#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace tarvex {

class TransactionRepository;

// How an operation that read a stored transaction row before its gateway round trip (a
// confirmation, a cancellation or an undo) writes its outcome on it: only the columns it decides,
// on the row as it still stands. While nobody has written the row since it was read (its state,
// see TransactionRepository::unchangedSince), the columns are written at once. When another
// writer has (an undo, a cancellation, a confirmation, a settlement pass), the row is read again:
// `stillApplies` decides, from the row as it now stands, whether the outcome is written on it
// (conditioned on that read in turn) or the other writer's outcome stands as it wrote it.
class TARVEXPAYMENT_EXPORT RowWriteBack
{
public:
    enum class Result {
        Written,
        // Another writer changed the row, and its outcome stands (or the row is gone).
        LeftAsItStands,
        // The row could not be written or read again.
        Failed,
    };
    // Whether the outcome still belongs on the row as it now stands.
    using Applies = std::function<bool(const Entities::Transaction &now)>;

    // `read` is the row as the operation read it, `columns` what it decides. When the other
    // writer's outcome stands, `standing` (when given) receives the row as that writer left it
    // (nothing when it is gone).
    static Result write(const TransactionRepository &repository, const QMap<QString, QVariant> &columns,
                        const Entities::Transaction &read, const Applies &stillApplies,
                        std::optional<Entities::Transaction> *standing = nullptr);

    // The columns whose values `decided` changed from `read` (never "id" nor "endAnswered").
    static QMap<QString, QVariant> changedColumns(const Entities::Transaction &read,
                                                  const Entities::Transaction &decided);
    // The named columns of the row, as a write binds them.
    static QMap<QString, QVariant> columnsOf(const Entities::Transaction &row, const QStringList &names);
};

} // namespace tarvex
