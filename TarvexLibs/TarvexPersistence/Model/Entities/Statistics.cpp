#include "TarvexPersistence/Model/Entities/Statistics.h"

namespace tarvex::Entities {

Statistics::Statistics() = default;

Statistics::Statistics(const Statistics &other) : BaseEntity(other)
{
    copyColumnsFrom(other);
}

// The columns are implicitly shared Qt values and numbers, so a move is as cheap as a copy.
Statistics::Statistics(Statistics &&other) noexcept : BaseEntity(other)
{
    copyColumnsFrom(other);
}

Statistics &Statistics::operator=(const Statistics &other)
{
    if (this != &other)
        copyColumnsFrom(other);
    return *this;
}

Statistics &Statistics::operator=(Statistics &&other) noexcept
{
    if (this != &other)
        copyColumnsFrom(other);
    return *this;
}

Statistics::~Statistics() = default;

} // namespace tarvex::Entities
