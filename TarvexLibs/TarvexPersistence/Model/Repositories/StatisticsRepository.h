#pragma once

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexPersistence/Model/Entities/Statistics.h"
#include "TarvexPersistence/Model/Repositories/BaseRepository.h"
#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QSet>

#include <optional>

namespace tarvex {

// The per-acquirer usage counters (table "Statistics").
class TARVEXPERSISTENCE_EXPORT StatisticsRepository : public BaseRepository<Entities::Statistics>
{
public:
    explicit StatisticsRepository(const QString &databasePath);
    ~StatisticsRepository() override;

    // The acquirers that have a row.
    QSet<AcquirerEnum::CODE> getAcquirers() const;
    std::optional<Entities::Statistics> getStatisticsByAcquirer(AcquirerEnum::CODE acquirer) const;
};

} // namespace tarvex
