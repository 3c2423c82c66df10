/*
 * Renders the commands that open and close a session, show text and ask for the card to be taken
 * out, and reads their replies. A request method fills a fixed-field layout, whose constructor has
 * already set the command id and any constant length, and serializes it. A response method turns
 * the raw bytes into text with abecs::replyText, parses the matching layout and keeps the status
 * in result. Closing alone also has a TLV form, chosen by the request and recognised again from
 * the first bytes of the reply.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/SessionCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include <QStringList>

namespace tarvex {

OpenAbecsCommandRequest::OpenAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("OPN"));
    setOPN_OPMODE(QStringLiteral("0"));
    // 256 bytes are the 512 hexadecimal digits of OPN_MOD. The value is fixed here and not derived
    // from the modulus, so OpenRequest expects a modulus of that size.
    setOPN_MODLEN(QStringLiteral("256"));
}

OpenAbecsCommandResponse::OpenAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("OPN"));
}

CloseObsoleteCommandRequest::CloseObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("CLO"));
    // Has to match the width of CLO_MSG, the one field after the length.
    setCMD_LEN1(QStringLiteral("032"));
}

CloseObsoleteCommandResponse::CloseObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("CLO"));
}

DisplayAbecsCommandRequest::DisplayAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("DSP"));
    setCMD_LEN1(QStringLiteral("032"));
}

DisplayAbecsCommandResponse::DisplayAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("DSP"));
}

RemoveCardAbecsCommandRequest::RemoveCardAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("RMC"));
    setCMD_LEN1(QStringLiteral("032"));
    setRMC_MSG(QStringLiteral("RETIRE O CARTAO"));
}

RemoveCardAbecsCommandResponse::RemoveCardAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("RMC"));
}

QByteArray OpenRequest::toRawRequest(bool) const
{
    OpenAbecsCommandRequest layout;
    layout.setOPN_MOD(QString::fromLatin1(modulus));
    // Two hexadecimal digits make one byte: "010001" gives 3.
    layout.setOPN_EXPLEN(qlonglong(exponent.size() / 2));
    layout.setOPN_EXP(QString::fromLatin1(exponent));
    // Comes last because it measures the finished layout. The 6 taken off are the id and the
    // length field itself, three characters each.
    layout.setCMD_LEN1(qlonglong(layout.serialize().size() - 6));
    return layout.serialize();
}

OpenResponse &OpenResponse::fromRawResponse(const QByteArray &raw)
{
    OpenAbecsCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    // Taken over whatever the status says, so look at result before using the key.
    encryptedSessionKey = layout.RSP_CRKSEC().toLatin1();
    return *this;
}

QByteArray CloseRequest::toRawRequest(bool useTlv) const
{
    // Without an image the fixed form goes out even when TLV is allowed.
    if (useTlv && !mediaName.isEmpty()) {
        TLVCommand command(QStringLiteral("CLX"));
        if (!message.isEmpty())
            command.appendTag(AbecsTag(0x001B), message.toLatin1().left(128));
        command.appendTag(AbecsTag(0x001E), abecs::mediaNameField(mediaName));
        return command.serialize(false);
    }
    CloseObsoleteCommandRequest layout;
    // Pads or cuts to exactly 32 characters, as the constant length promises.
    layout.setCLO_MSG(message.leftJustified(32, u' ', true));
    return layout.serialize();
}

CloseResponse &CloseResponse::fromRawResponse(const QByteArray &raw)
{
    // The bytes decide the form, since this object does not know which request was sent.
    if (abecs::startsWith(raw, "CLX")) {
        TLVCommand reply(QStringLiteral("CLX"));
        reply.parse(raw, false, false);
        result = abecs::statusResult(reply);
        return *this;
    }
    CloseObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    return *this;
}

QByteArray DisplayRequest::toRawRequest(bool) const
{
    QString screen;
    // Padding to 16 makes the next line start on the second row: "OK\nWAIT" becomes "OK", 14
    // spaces, "WAIT". A longer line is not cut here and runs on into the next row.
    for (const QString &line : message.split(u'\n'))
        screen += line.leftJustified(16, u' ', false);
    DisplayAbecsCommandRequest layout;
    layout.setDSP_MSG(screen.left(32));
    return layout.serialize();
}

DisplayResponse &DisplayResponse::fromRawResponse(const QByteArray &raw)
{
    DisplayAbecsCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    return *this;
}

QByteArray RemoveCardRequest::toRawRequest(bool) const
{
    RemoveCardAbecsCommandRequest layout;
    // An empty message leaves the prompt set by the layout's constructor.
    if (!message.isEmpty())
        layout.setRMC_MSG(message.left(32));
    return layout.serialize();
}

RemoveCardResponse &RemoveCardResponse::fromRawResponse(const QByteArray &raw)
{
    RemoveCardAbecsCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    return *this;
}

} // namespace tarvex
