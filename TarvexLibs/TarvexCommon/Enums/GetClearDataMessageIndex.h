#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarvex {

// Values the cardholder or operator is asked to type. Up to ABECS_RANGE_END they are the
// message indexes of the ABECS get-clear-data command; above it, the system's own prompts.
class TARVEXCOMMON_EXPORT GetClearDataMessageIndex : public QObject
{
    Q_OBJECT

public:
    explicit GetClearDataMessageIndex(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = 0,
        DDD = 1,
        DDD_RETYPE = 2,
        PHONE = 3,
        PHONE_RETYPE = 4,
        DDD_AND_PHONE = 5,
        DDD_AND_PHONE_RETYPE = 6,
        CPF = 7,
        CPF_RETYPE = 8,
        RG = 9,
        RG_RETYPE = 10,
        LAST_FOUR_DIGITS = 11,
        CVV = 12,
        CNPJ = 13,
        CNPJ_RETYPE = 14,
        MONTH = 19,
        YEAR = 20,
        CARD_NUMBER = 50,
        ABECS_RANGE_END = 65536,
        AUTOMOBILE_LICENSE_PLATE = 65537,
        AUTOMOBILE_ODOMETER = 65538,
        AUTOMOBILE_HOURMETER = 65539,
        AUTOMOBILE_DRIVER_CODE = 65540,
        AUTOMOBILE_PRODUCT_QUANTITY = 65541,
        BOARDING_AMOUNT = 65542,
        ARBITRARY_NUMBER = 65543,
        ARBITRARY_TEXT = 65544,
        CPF_OR_CNPJ = 65545,
        CLIENT_ID = 65546,
        DOC_TEF = 65547,
    };
    Q_ENUM(CODE)

    static std::optional<quint8> minSize(CODE index);
    static std::optional<quint8> maxSize(CODE index);
    static QString title(CODE index);
    static QString description(CODE index);
    static bool alphaNumEnabled(CODE index);
};

} // namespace tarvex
