/*
 * Gives the command objects one shared way to read raw replies. Text is cut at the first zero
 * byte, status fields go through digitsValue(), and whatever is no valid status ends as
 * invalidReply().
 */
#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"

#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

namespace tarvex::abecs {

QString replyText(const QByteArray &raw)
{
    const qsizetype zero = raw.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? raw : raw.left(zero));
}

AbecsResult invalidReply()
{
    return AbecsResult(AbecsResult::UNKNOWN);
}

AbecsResult statusResult(const QString &statusField)
{
    // The length is checked first because digitsValue() would also accept "0" or "0000".
    if (statusField.size() != 3)
        return invalidReply();
    const qint64 code = digitsValue(statusField, -1);
    return AbecsResult(static_cast<AbecsResult::CODE>(code));
}

AbecsResult statusResult(const TLVCommand &reply)
{
    const int code = reply.status();
    return code < 0 ? invalidReply() : AbecsResult(static_cast<AbecsResult::CODE>(code));
}

bool startsWith(const QByteArray &raw, const char *commandId)
{
    return raw.startsWith(commandId);
}

bool answers(const QByteArray &raw, const char *commandId)
{
    return raw.startsWith(commandId) || raw.startsWith("ERR");
}

QString valueText(const QByteArray &value)
{
    const qsizetype zero = value.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? value : value.left(zero));
}

qint64 digitsValue(const QString &text, qint64 fallback)
{
    // Eighteen digits is the longest run that surely fits: 999999999999999999 is below the qint64
    // limit of about 9.22e18, so the multiplication cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return fallback;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return fallback;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QByteArray mediaNameField(const QByteArray &name)
{
    // The final true makes leftJustified() cut longer names as well as fill shorter ones.
    return name.toUpper().leftJustified(8, ' ', true);
}

} // namespace tarvex::abecs
