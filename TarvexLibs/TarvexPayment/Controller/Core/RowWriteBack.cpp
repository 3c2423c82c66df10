/*
 * Writes decided columns onto a stored row in an optimistic loop: a conditional write and, when it
 * is refused, a fresh read that becomes the next condition. The two column helpers build the map
 * for such a write, from a before-and-after pair of rows or from a list of names. Nothing is kept
 * between calls.
 */
#include "TarvexPayment/Controller/Core/RowWriteBack.h"

#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QDebug>

namespace tarvex {

namespace {

// Another writer changing the row again at every try is not a state that lasts: past this many
// reads the outcome is given up, and said so.
constexpr int maxTries = 5;

} // namespace

RowWriteBack::Result RowWriteBack::write(const TransactionRepository &repository,
                                         const QMap<QString, QVariant> &columns, const Entities::Transaction &read,
                                         const Applies &stillApplies,
                                         std::optional<Entities::Transaction> *standing)
{
    if (columns.isEmpty())
        return Result::Written;
    // The row the next write is conditioned on: first the caller's read, then each fresh read. The
    // values in `columns` are not worked out again between tries.
    Entities::Transaction now = read;
    for (int tries = 0; tries < maxTries; ++tries) {
        const std::optional<bool> written = repository.writeIfUnchanged(columns, now);
        if (!written)
            return Result::Failed;
        if (*written)
            return Result::Written;
        const std::vector<Entities::Transaction> again =
            repository.getAll({QStringLiteral("WHERE id=?"), {read.getId()}});
        if (again.empty()) {
            qWarning().noquote() << QStringLiteral("Transaction row %1 is gone or could not be read again")
                                        .arg(read.getId());
            if (standing)
                standing->reset();
            return Result::LeftAsItStands;
        }
        now = again.front();
        if (!stillApplies(now)) {
            if (standing)
                *standing = now;
            return Result::LeftAsItStands;
        }
    }
    // Reached after five refused writes, each followed by a read that `stillApplies` accepted;
    // `standing` is left untouched here.
    qCritical().noquote() << QStringLiteral("Transaction row %1 kept changing while it was written; not written")
                                 .arg(read.getId());
    return Result::Failed;
}

QMap<QString, QVariant> RowWriteBack::changedColumns(const Entities::Transaction &read,
                                                     const Entities::Transaction &decided)
{
    const QMap<QString, QVariant> before = TransactionRepository::columnsWrittenBack(read);
    QMap<QString, QVariant> changed;
    const QMap<QString, QVariant> after = TransactionRepository::columnsWrittenBack(decided);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Both sides are compared in the form a write binds. Equal rows give an empty map, which
        // write() answers with Written without touching the repository.
        if (before.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    return changed;
}

QMap<QString, QVariant> RowWriteBack::columnsOf(const Entities::Transaction &row, const QStringList &names)
{
    const QMap<QString, QVariant> all = TransactionRepository::columnsWrittenBack(row);
    QMap<QString, QVariant> picked;
    for (const QString &name : names) {
        const auto it = all.constFind(name);
        // A name that columnsWrittenBack() does not give is dropped silently, so the result can
        // hold fewer columns than were asked for.
        if (it != all.cend())
            picked.insert(name, *it);
    }
    return picked;
}

} // namespace tarvex
