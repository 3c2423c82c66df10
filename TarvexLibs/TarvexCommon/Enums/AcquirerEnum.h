/*
 * Numbers the acquirers and declares the lookup from a stored word, which answers UNDEFINED for an
 * unknown word instead of throwing.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// Acquirers a charge can be routed to.
class TARVEXCOMMON_EXPORT AcquirerEnum
{
    Q_GADGET

public:
    enum CODE {
        UNDEFINED = 0,
        // The numbers have gaps, so they can't serve as array indexes.
        STONE = 3,
        VEVUVOZI = 7,
        PAGSEGURO = 9,
        VEVUVOZI_TEF = 11,
        PICPAY = 14,
        MERCADOPAGO = 15,
        SIMULATOR = 999,
    };
    Q_ENUM(CODE)

    static CODE fromString(const QString &word);
};

} // namespace tarvex
