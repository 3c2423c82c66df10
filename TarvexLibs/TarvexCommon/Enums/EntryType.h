#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// How the card was read. The values travel as plain numbers (and as words in JSON); they have
// no registered names, so this class carries no meta-object of its own.
class TARVEXCOMMON_EXPORT EntryType : public QObject
{
public:
    explicit EntryType(QObject *parent = nullptr) : QObject(parent) {}

    // 0 none, 1 magnetic stripe, 2 EMV chip, 3 contactless magnetic stripe,
    // 4 contactless EMV, 5 typed card number, 6 QR code.
    enum CODE {
        NONE = 0,
        MAGNETIC_STRIPE = 1,
        EMV = 2,
        CONTACTLESS_MAGNETIC_STRIPE = 3,
        CONTACTLESS_EMV = 4,
        TYPED = 5,
        QR_CODE = 6,
    };

    static bool isChip(const CODE &entryType);
    // The card-type field of an ABECS card-read answer.
    static CODE fromAbecs(const QString &abecsCardType);
};

} // namespace tarvex
