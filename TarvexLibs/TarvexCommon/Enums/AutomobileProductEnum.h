/*
 * Numbers the fuel-station products and declares a display text and a JSON word for them.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// Products of fuel-station (fleet card) sales.
class TARVEXCOMMON_EXPORT AutomobileProductEnum : public QObject
{
    Q_OBJECT

public:
    explicit AutomobileProductEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        // Negative because 0 is GASOLINE; a zero-initialised CODE would read as a real product.
        UNDEFINED = -1,
        GASOLINE = 0,
        ETHANOL = 1,
        DIESEL = 2,
        ADDITIVATED_GASOLINE = 3,
        PREMIUM_GASOLINE = 4,
        ADDITIVATED_ETHANOL = 5,
        DIESEL_S50 = 6,
        ADDITIVATED_DIESEL = 7,
        GNV = 8,
        BIODIESEL = 9,
        DIESEL_S10 = 10,
        // The category enum has CAR_WASH and PARKING too, but as 4 and 2, so numbers of the two
        // enums must not be mixed.
        CAR_WASH = 11,
        ADDITIVES_AND_LUBRICANTS = 12,
        FILTERS = 13,
        TIRE_SHOP = 14,
        MAINTENANCE = 15,
        ELECTRONICS = 16,
        ARLA_32 = 17,
        PARKING = 18,
    };
    Q_ENUM(CODE)

    static QString toDisplay(CODE product);
    static QString toString(CODE product);
};

} // namespace tarvex
