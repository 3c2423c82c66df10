#include "TarvexPersistence/Model/Entities/Transaction.h"

namespace tarvex::Entities {

Transaction::Transaction() = default;

Transaction::Transaction(const Transaction &other) : BaseEntity(other)
{
    copyColumnsFrom(other);
}

// The columns are implicitly shared Qt values and numbers, so a move is as cheap as a copy.
Transaction::Transaction(Transaction &&other) noexcept : BaseEntity(other)
{
    copyColumnsFrom(other);
}

Transaction &Transaction::operator=(const Transaction &other)
{
    if (this != &other)
        copyColumnsFrom(other);
    return *this;
}

Transaction &Transaction::operator=(Transaction &&other) noexcept
{
    if (this != &other)
        copyColumnsFrom(other);
    return *this;
}

Transaction::~Transaction() = default;

} // namespace tarvex::Entities
