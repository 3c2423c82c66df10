/*
 * Reads the Statistics table through the column and row queries inherited from BaseRepository,
 * turning stored acquirer numbers into AcquirerEnum codes and back.
 */
#include "TarvexPersistence/Model/Repositories/StatisticsRepository.h"

namespace tarvex {

namespace {

const Entities::Statistics &entityExample()
{
    // A function-local static lives until the program ends, which keeps the reference given to the
    // base class valid.
    static const Entities::Statistics example;
    return example;
}

} // namespace

StatisticsRepository::StatisticsRepository(const QString &databasePath)
    : BaseRepository<Entities::Statistics>(databasePath, entityExample())
{
}

StatisticsRepository::~StatisticsRepository() = default;

QSet<AcquirerEnum::CODE> StatisticsRepository::getAcquirers() const
{
    QSet<AcquirerEnum::CODE> acquirers;
    for (const QVariant &value : getAllInColumn(QStringLiteral("acquirerId"), {}, true))
        acquirers.insert(static_cast<AcquirerEnum::CODE>(value.toInt()));
    return acquirers;
}

std::optional<Entities::Statistics> StatisticsRepository::getStatisticsByAcquirer(AcquirerEnum::CODE acquirer) const
{
    std::vector<Entities::Statistics> rows =
        getAll({QStringLiteral("WHERE acquirerId=?"), {static_cast<int>(acquirer)}});
    if (rows.empty())
        return std::nullopt;
    // With several rows for one acquirer, the first one the database returns is used; no order is
    // requested.
    return std::move(rows.front());
}

} // namespace tarvex
