/*
 * Turns a fuel-station product into text in two independent ways. The display text comes from a
 * switch in this file and falls back to an empty string. The JSON word comes from a shared word
 * table and has no fallback. A new product therefore needs an entry in both places.
 */
#include "TarvexCommon/Enums/AutomobileProductEnum.h"

#include "TarvexCommon/Json/JsonWordTable.h"

#include <nlohmann/json.hpp>

namespace tarvex {

QString AutomobileProductEnum::toDisplay(CODE product)
{
    // There is no default label, so a compiler with switch warnings enabled can report a product
    // that was added to the enum but not here.
    switch (product) {
    case GASOLINE: return QStringLiteral("GASOLINA COMUM");
    case ETHANOL: return QStringLiteral("ETANOL");
    case DIESEL: return QStringLiteral("DIESEL");
    case ADDITIVATED_GASOLINE: return QStringLiteral("GASOLINA ADITIVADA");
    case PREMIUM_GASOLINE: return QStringLiteral("GASOLINA PREMIUM");
    case ADDITIVATED_ETHANOL: return QStringLiteral("ETANOL ADITIVADO");
    case DIESEL_S50: return QStringLiteral("DIESEL S50");
    case ADDITIVATED_DIESEL: return QStringLiteral("DIESEL ADITIVADO");
    case GNV: return QStringLiteral("GNV");
    case BIODIESEL: return QStringLiteral("BIODIESEL");
    case DIESEL_S10: return QStringLiteral("DIESEL S10");
    case CAR_WASH: return QStringLiteral("LAVA A JATO");
    case ADDITIVES_AND_LUBRICANTS: return QStringLiteral("ADITIVOS E LUBRIFICANTES");
    case FILTERS: return QStringLiteral("FILTROS");
    case TIRE_SHOP: return QStringLiteral("BORRACHARIA");
    case MAINTENANCE: return QStringLiteral("MANUTENÇÃO");
    case ELECTRONICS: return QStringLiteral("ELETRÔNICOS");
    case ARLA_32: return QStringLiteral("ARLA 32");
    case PARKING: return QStringLiteral("ESTACIONAMENTO");
    case UNDEFINED: break;
    }
    // Reached by UNDEFINED and by a number cast to CODE that matches no label.
    return QString();
}

// UNDEFINED and values outside the table have no word: their JSON value is null, and reading
// it as a string throws the JSON library's type error to the caller.
QString AutomobileProductEnum::toString(CODE product)
{
    nlohmann::json json;
    // The word is delivered inside the JSON value, so it has to be read back from there as a
    // string.
    Json::writeWord(json, Json::automobileProductWords(), product);
    return QString::fromStdString(json.get<std::string>());
}

} // namespace tarvex
