/*
 * Numbers the card brands and declares the conversion to the word used in JSON and on receipts,
 * which gives an empty text when the word lookup throws.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// Card brands. Every brand but UNION_PAY has a word of its own in JSON and on receipts.
class TARVEXCOMMON_EXPORT CardBrandEnum : public QObject
{
    Q_OBJECT

public:
    explicit CardBrandEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = 0,
        VISA = 1,
        MASTERCARD = 2,
        AMEX = 3,
        ELO = 4,
        AURA = 5,
        JCB = 6,
        DINERS = 7,
        DISCOVER = 8,
        HIPERCARD = 9,
        // Separate from MASTERCARD, so code that means both has to test for both.
        MAESTRO = 10,
        ENROUTE = 11,
        TICKET = 12,
        SODEXO = 13,
        VR = 14,
        ALELO = 15,
        SETRA = 16,
        // Not the same brand value as HIPERCARD, which is 9.
        HIPER = 17,
        VERO = 18,
        SOROCRED = 19,
        GREENCARD = 20,
        CABAL = 21,
        BANESCARD = 22,
        VERDECARD = 23,
        VALECARD = 24,
        UNION_PAY = 25,
        UP = 26,
        TRICARD = 27,
        BIGCARD = 28,
        BEN = 29,
        REDE_COMPRAS = 30,
        VEVUVOZI_DIGITAL = 31,
        BAMEX_BENEFITS = 32,
        CDC = 33,
        SIND_CREDIT = 34,
        IDEAL_CARD = 35,
        NUTRI_CASH = 36,
        BIQ_CARD = 37,
        PERSONAL_CARD = 38,
        EU_CARD = 39,
        PLANVALE = 40,
        LIBER_CARD = 41,
        MAXX_CARD = 42,
        VS_CARD = 43,
        COOPER_CARD = 44,
        MEGAVALECARD = 45,
        ABRAPETITE = 46,
    };
    // The names registered here are the enumerator names, as QMetaEnum returns them. They need not
    // equal the JSON words, so use toString for text that goes on a receipt.
    Q_ENUM(CODE)

    static QString toString(CODE brand);
};

} // namespace tarvex
