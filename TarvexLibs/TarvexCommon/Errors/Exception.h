#pragma once

#include "TarvexCommon/Errors/BaseMessage.h"

namespace tarvex {

// The system's own errors, with negative codes. A code without a display text of its own
// shows the fixed PIN-pad text of the code.
class TARVEXCOMMON_EXPORT Exception : public BaseMessage
{
public:
    // Codes are plain numbers (from -2003 to -1939, -1000, and -2000 for a failure of any
    // other kind); write them as Exception::CODE(-1983).
    enum CODE : int {};

    explicit Exception(CODE code);
    Exception(CODE code, const QString &descriptionText, const QString &displayText = {},
              const QString &operatorText = {});

    // Assigning any error copies its code and texts; this object keeps its own renderings.
    using BaseMessage::operator=;

    // The given display text, else the fixed text of the code, "ERRO INESPERADO" for a code
    // without one; always fitted to the PIN pad's screen.
    QString displayMessage() const override;
};

} // namespace tarvex
