#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"

#include "TarvexCommon/Json/JsonWordTable.h"

#include <nlohmann/json.hpp>

namespace tarvex {

QString AutomobileProductCategoryEnum::toDisplay(CODE category)
{
    switch (category) {
    case FUEL: return QStringLiteral("ABASTECIMENTO");
    case OTHER: return QStringLiteral("OUTROS PRODUTOS");
    case PARKING: return QStringLiteral("ESTACIONAMENTO");
    case OIL_CHANGE: return QStringLiteral("TROCA DE ÓLEO");
    case CAR_WASH: return QStringLiteral("LAVAGEM");
    case TOLL: return QStringLiteral("PEDÁGIO");
    case UNDEFINED: break;
    }
    return QString();
}

// UNDEFINED and values outside the table have no word: their JSON value is null, and reading
// it as a string throws the JSON library's type error to the caller.
QString AutomobileProductCategoryEnum::toString(CODE category)
{
    nlohmann::json json;
    Json::writeWord(json, Json::automobileProductCategoryWords(), category);
    return QString::fromStdString(json.get<std::string>());
}

} // namespace tarvex
