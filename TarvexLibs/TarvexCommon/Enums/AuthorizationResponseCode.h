#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

namespace Models {
class CardData;
}

// The gateway's authorisation answers that the payment flow handles specially.
class TARVEXCOMMON_EXPORT AuthorizationResponseCode : public QObject
{
    Q_OBJECT

public:
    explicit AuthorizationResponseCode(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        ERROR_65 = 65,
        TIMEOUT = 73,
    };
    Q_ENUM(CODE)

    // Classifies the gateway's response code of a charge. Throws Exception -1954 for code 65 on
    // a contactless EMV Mastercard or Maestro card, so the payment is repeated with the chip.
    AuthorizationResponseCode(const QString &authorizationResponseCode, const Models::CardData &card,
                              QObject *parent = nullptr);
    CODE code() const;
    // Always empty: callers show texts of their own.
    QString getDisplayMessage() const;

private:
    QString displayMessage;
    CODE responseCode = UNDEFINED;
};

} // namespace tarvex
