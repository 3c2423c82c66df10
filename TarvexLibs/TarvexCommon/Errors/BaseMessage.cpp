#include "TarvexCommon/Errors/BaseMessage.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

namespace tarvex {

BaseMessage::BaseMessage(int code, const QString &descriptionText, const QString &displayText,
                         const QString &operatorText)
    : code(code), descriptionText(descriptionText), displayText(displayText), operatorText(operatorText)
{
}

// The what() bytes are not copied: the target renders through its own class.
BaseMessage::BaseMessage(const BaseMessage &other)
    : std::exception(other), code(other.code), descriptionText(other.descriptionText),
      displayText(other.displayText), operatorText(other.operatorText)
{
}

BaseMessage &BaseMessage::operator=(const BaseMessage &other)
{
    if (this != &other) {
        code = other.code;
        descriptionText = other.descriptionText;
        displayText = other.displayText;
        operatorText = other.operatorText;
    }
    return *this;
}

BaseMessage::~BaseMessage() = default;

const char *BaseMessage::what() const noexcept
{
    try {
        const QByteArray current = description().toUtf8();
        const std::lock_guard<std::mutex> lock(whatMutex);
        if (whatBytes.isNull() || whatBytes != current)
            whatBytes = current;
        return whatBytes.constData();
    } catch (...) {
        // Only an allocation failure gets here; an empty text is better than a throw from what().
        return "";
    }
}

QString BaseMessage::displayMessage() const
{
    return StringUtils::fitPinpadDisplay(displayText);
}

QString BaseMessage::operatorMessage() const
{
    return operatorText.isEmpty() ? displayMessage() : operatorText;
}

QString BaseMessage::description() const
{
    return descriptionText.isEmpty() ? operatorMessage() : descriptionText;
}

QDebug operator<<(QDebug debug, const BaseMessage &message)
{
    // Written as plain text: no automatic spaces and no quoting, so accented PIN-pad texts
    // stay readable in the log. The saver restores the stream's settings.
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << QStringLiteral("ERROR: %1, DISPLAY_MSG: %2, OPERATOR_MSG: %3, DESCRIPTION: %4")
                                     .arg(QString::number(message.code), message.displayMessage(),
                                          message.operatorMessage(), message.description());
    return debug;
}

} // namespace tarvex
