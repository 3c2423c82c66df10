#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>

namespace tarvex {

// The texts the PIN pad shows while idle or busy, kept in the program's application settings so
// the merchant's own texts survive restarts. Texts are stored as given; whoever shows them lays
// them out with StringUtils::fitPinpadDisplay. Each call opens its own settings object, so any
// thread may use these functions.
class TARVEXCOMMON_EXPORT DisplayMessageSettings
{
public:
    // Asks for a card when contactless reading is on / off.
    static const QString checkCardCtlsMessage;
    static const QString checkCardNoCtlsMessage;

    static QString mainMessage();
    static QString initializingMessage();
    static QString processingMessage();
    static QString approvedMessage();
    static QString declinedMessage();

    // An empty text leaves the stored one (or the default) in place.
    void setMainMessage(const QString &text);
    void setInitializingMessage(const QString &text);
    void setProcessingMessage(const QString &text);
    void setApprovedMessage(const QString &text);
    void setDeclinedMessage(const QString &text);
};

} // namespace tarvex
