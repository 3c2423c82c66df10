/*
 * Numbers the product categories and declares two texts for them, one for display and one for
 * JSON.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// Product categories of fuel-station sales.
class TARVEXCOMMON_EXPORT AutomobileProductCategoryEnum : public QObject
{
    Q_OBJECT

public:
    explicit AutomobileProductCategoryEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        FUEL = 0,
        OTHER = 1,
        PARKING = 2,
        OIL_CHANGE = 3,
        CAR_WASH = 4,
        TOLL = 5,
    };
    Q_ENUM(CODE)

    static QString toDisplay(CODE category);
    // Throws for UNDEFINED, where toDisplay returns an empty text, so check the value first.
    static QString toString(CODE category);
};

} // namespace tarvex
