#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QByteArray>
#include <QDebug>
#include <QString>

#include <exception>
#include <mutex>

namespace tarvex {

// Common base of every error the system reports to a cardholder, an operator or a calling
// program: a numeric code and up to three texts, rendered for the PIN pad (displayMessage),
// the operator (operatorMessage) and logs and answers (description). Thrown by value and
// caught by reference across library boundaries, so it is exported with default visibility.
class TARVEXCOMMON_EXPORT BaseMessage : public std::exception
{
public:
    explicit BaseMessage(int code, const QString &descriptionText = {}, const QString &displayText = {},
                         const QString &operatorText = {});
    BaseMessage(const BaseMessage &other);
    BaseMessage &operator=(const BaseMessage &other);
    ~BaseMessage() override;

    // The description encoded in UTF-8; valid until this object is changed or destroyed.
    const char *what() const noexcept override;
    // The display text laid out for the PIN pad's 2 x 16 screen.
    virtual QString displayMessage() const;
    // The operator text, else displayMessage().
    virtual QString operatorMessage() const;
    // The description text, else operatorMessage().
    virtual QString description() const;

    int code = 0;
    QString descriptionText;
    QString displayText;
    QString operatorText;

private:
    // Backing store of what(); filled on demand because description() dispatches to the
    // object's own class, which is not known while the base is being built. It is replaced
    // only when the description has changed, so a pointer handed to one reader stays valid
    // while other threads call what() on the same unchanged object.
    mutable std::mutex whatMutex;
    mutable QByteArray whatBytes;
};

// One log entry with the code and the three renderings of the error.
TARVEXCOMMON_EXPORT QDebug operator<<(QDebug debug, const BaseMessage &message);

} // namespace tarvex
