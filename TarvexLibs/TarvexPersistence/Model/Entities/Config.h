/*
 * Maps one setting to a row with two text columns, both created without a default. The column
 * definitions do not make key unique; ConfigRepository::setValue selects before it inserts for
 * that reason.
 */
#pragma once

#include "TarvexPersistence/Model/Entities/BaseEntity.h"

namespace tarvex::Entities {

// One key/value setting (table "Config").
class TARVEXPERSISTENCE_EXPORT Config : public BaseEntity
{
    Q_OBJECT
    Q_CLASSINFO("tableName", "Config")
    TARVEX_ENTITY_ID
    TARVEX_ENTITY_COLUMN(QString, key, false, QString())
    TARVEX_ENTITY_COLUMN(QString, value, false, QString())

public:
    Config();
    Config(const Config &other);
    Config(Config &&other) noexcept;
    Config &operator=(const Config &other);
    Config &operator=(Config &&other) noexcept;
    ~Config() override;
};

} // namespace tarvex::Entities
