#include "TarvexPersistence/Model/Entities/Config.h"

namespace tarvex::Entities {

Config::Config() = default;

Config::Config(const Config &other) : BaseEntity(other)
{
    copyColumnsFrom(other);
}

// The columns are implicitly shared Qt values and numbers, so a move is as cheap as a copy.
Config::Config(Config &&other) noexcept : BaseEntity(other)
{
    copyColumnsFrom(other);
}

Config &Config::operator=(const Config &other)
{
    if (this != &other)
        copyColumnsFrom(other);
    return *this;
}

Config &Config::operator=(Config &&other) noexcept
{
    if (this != &other)
        copyColumnsFrom(other);
    return *this;
}

Config::~Config() = default;

} // namespace tarvex::Entities
