/*
 * Has the PIN pad ask the cardholder for clear data or a menu choice, and reads the answer. Both
 * requests are TLV commands in which optional limits appear only when set. Both replies must carry
 * the right command id before they are parsed. A menu answered by the host instead is turned into
 * the same response type, so callers handle both sources alike.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

namespace tarvex {

namespace {

QByteArray oneByte(quint8 value)
{
    return QByteArray(1, char(value));
}

} // namespace

QByteArray GetClearDataRequest::toRawRequest(bool) const
{
    TLVCommand command(QStringLiteral("GCD"));
    // Two bytes, most significant first. An index beyond 0xFFFF is the system's own prompt
    // and is never meant for the PIN pad: it goes out whole (and is refused there) rather
    // than cut down to some other prompt's number.
    const QByteArray index = QByteArray::number(qint64(code), 16).rightJustified(4, '0');
    // Code 0x1A becomes "001a" and goes out as 00 1A; 0x10000 has five digits and goes out as the
    // three bytes 01 00 00.
    command.appendTag(AbecsTag(0x000B), QByteArray::fromHex(index));
    // This tests whether a value was set, not whether it is non-zero, so a limit of 0 is still
    // sent.
    if (minSize)
        command.appendTag(AbecsTag(0x000D), oneByte(*minSize));
    if (maxSize)
        command.appendTag(AbecsTag(0x000E), oneByte(*maxSize));
    if (timeout)
        command.appendTag(AbecsTag(0x000C), oneByte(*timeout));
    return command.serialize(false);
}

GetClearDataResponse &GetClearDataResponse::fromRawResponse(const QByteArray &raw)
{
    if (!abecs::answers(raw, "GCD")) {
        result = abecs::invalidReply();
        return *this;
    }
    TLVCommand reply(QStringLiteral("GCD"));
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    clearData = abecs::valueText(reply.getTag(AbecsTag(0x804D)).first());
    return *this;
}

QByteArray GetMenuSelectionRequest::toRawRequest(bool) const
{
    TLVCommand command(QStringLiteral("MNU"));
    command.appendTag(AbecsTag(0x001B), title.toLatin1());
    // The order matters: the reply names an option by its position, counted from 1.
    for (const QString &option : options)
        command.appendTag(AbecsTag(0x0020), option.toLatin1());
    if (timeout)
        command.appendTag(AbecsTag(0x000C), oneByte(*timeout));
    return command.serialize(false);
}

GetMenuSelectionResponse &GetMenuSelectionResponse::fromRawResponse(const QByteArray &raw)
{
    if (!abecs::answers(raw, "MNU")) {
        result = abecs::invalidReply();
        return *this;
    }
    TLVCommand reply(QStringLiteral("MNU"));
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    // After any other status there is no choice to read, and the index stays as it was.
    if (result.code != 0)
        return *this;

    const qint64 chosen = abecs::digitsValue(abecs::valueText(reply.getTag(AbecsTag(0x804D)).first()), 0);
    // Zero is no option number, as counting starts at 1. The range isn't tied to the options sent,
    // which this object doesn't know.
    if (chosen < 1 || chosen > 0xFFFF) {
        result = abecs::invalidReply();
        return *this;
    }
    selectedIndex = int(chosen);
    return *this;
}

GetMenuSelectionResponse GetMenuSelectionResponse::fromHostAnswer(std::optional<int> answer)
{
    GetMenuSelectionResponse response;
    if (!answer) {
        response.result = AbecsResult(AbecsResult::NOT_SUPPORTED);
        // Zero keeps this case apart from the host's cancel, which leaves -1.
        response.selectedIndex = 0;
    } else if (*answer == -1) {
        response.result = AbecsResult(AbecsResult::ST_CANCEL);
        response.selectedIndex = -1;
    } else {
        // The result keeps its default and the number is taken unchecked: an answer of 2 gives
        // index 2.
        response.selectedIndex = *answer;
    }
    return response;
}

} // namespace tarvex
