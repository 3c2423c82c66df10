/*
 * Asks the PIN pad for a PIN block and has it encrypt a buffer. The PIN request fills a
 * fixed-field layout, whose constructor sets the command id, and measures it before sending.
 * Buffer encryption has two wire forms: the caller's flag picks the one for the request, while the
 * reply is read by the id it starts with. Keys and buffers are held as hexadecimal text, which
 * only the TLV form turns into raw bytes and back.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/PinCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include <QDebug>

namespace tarvex {

namespace {

QByteArray methodText(EncryptBufferMethod::CODE method)
{
    switch (method) {
    case EncryptBufferMethod::MKWK_TDES_DAT_ECB:
        return "10";
    case EncryptBufferMethod::MKWK_TDES_DAT_CBC:
        return "11";
    case EncryptBufferMethod::DUKPT_TDES_DAT_3_ECB:
        return "50";
    // Every method not named above is sent as "51".
    default:
        return "51";
    }
}

// Two digits for each length and 32 columns of text make the 36 characters of one entry. The
// padding doesn't cut, so lengths must stay below 100 and messages within 32 characters.
QString renderEntry(const GetPinRequest::Entry &entry)
{
    return QString::number(entry.minLength).rightJustified(2, u'0')
         + QString::number(entry.maxLength).rightJustified(2, u'0')
         + entry.message.leftJustified(32, u' ', false);
}

} // namespace

GetPinAbecsCommandRequest::GetPinAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("GPN"));
}

GetPinAbecsCommandResponse::GetPinAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("GPN"));
}

EncryptBufferObsoleteCommandRequest::EncryptBufferObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("ENB"));
    // The length is constant because the fields after it are: 1 for the method, 2 for the index,
    // 32 for the key and 16 for the input make 51.
    setCMD_LEN1(QStringLiteral("051"));
    setENB_METHOD(QStringLiteral("1"));
}

EncryptBufferObsoleteCommandResponse::EncryptBufferObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("ENB"));
}

QByteArray GetPinRequest::toRawRequest(bool) const
{
    GetPinAbecsCommandRequest layout;
    layout.setGPN_KEYIDX(qlonglong(keyIndex));
    layout.setGPN_PAN(pan);
    layout.setGPN_PANLEN(qlonglong(pan.size()));
    layout.setGPN_METHOD(EncryptionKeyTypeEnum::toAbecs(pinMethod));
    if (!workingKey.isEmpty())
        layout.setGPN_WKENC(workingKey);

    // Works on a copy, so the amount entry isn't added to the request itself and serialising twice
    // gives the same bytes.
    QList<Entry> shown = entries;
    if (showAmount) {
        // The amount on the first display line, "SENHA:" always starting the second.
        QString line = currency.getSingleLineFormated(amount).leftJustified(16, u' ', false);
        // An amount of 7 characters has been padded with 9 spaces, so the insertion at column 16
        // falls on the start of the second line.
        line.insert(16, QStringLiteral("SENHA:"));
        shown.prepend(Entry{4, 12, line});
    }
    QString rendered;
    for (const Entry &entry : shown)
        rendered += renderEntry(entry);
    layout.setGPN_ENTRIES(qlonglong(shown.size()));
    layout.setGPN_ENTRY(rendered);

    // The length leaves out the 3 characters of the command id and its own 3. With one entry and
    // the fields at their declared widths, 1+2+32+2+19+1+36 gives 93. It can only be measured once
    // the other fields are set.
    layout.setCMD_LEN1(qlonglong(layout.serialize().size() - 6));
    return layout.serialize();
}

GetPinResponse &GetPinResponse::fromRawResponse(const QByteArray &raw)
{
    GetPinAbecsCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    pinBlock = layout.GPN_PINBLK();
    ksn = layout.GPN_KSN();
    return *this;
}

QByteArray EncryptBufferRequest::toRawRequest(bool useTlv) const
{
    const QString index = QString::number(keyIndex).rightJustified(2, u'0');
    if (useTlv) {
        TLVCommand ebx(QStringLiteral("EBX"));
        ebx.appendTag(AbecsTag(0x000F), QByteArray::fromHex(input.toLatin1()));
        ebx.appendTag(AbecsTag(0x0003), methodText(method));
        qDebug().noquote() << index << " keIndex after : " << keyIndex;
        ebx.appendTag(SPE_KEYIDX, index.toLatin1());
        ebx.appendTag(SPE_WKENC, QByteArray::fromHex(workingKey.toLatin1()));
        return ebx.serialize(false);
    }
    EncryptBufferObsoleteCommandRequest layout;
    layout.setENB_MKIDX(index);
    layout.setENB_WKENC(workingKey);
    layout.setENB_INPUT(input);
    return layout.serialize();
}

EncryptBufferResponse &EncryptBufferResponse::fromRawResponse(const QByteArray &raw)
{
    // The reply's own id decides the form, so the object needn't know how the request was sent.
    if (abecs::startsWith(raw, "EBX")) {
        TLVCommand reply(QStringLiteral("EBX"));
        reply.parse(raw, false, false);
        result = abecs::statusResult(reply);
        output = QString::fromLatin1(reply.getTag(AbecsTag(0x804E)).first().toHex().toUpper());
        ksn = QString::fromLatin1(reply.getTag(AbecsTag(0x804C)).first().toHex().toUpper());
        return *this;
    }
    EncryptBufferObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    output = layout.EBN_OUTPUT().toUpper();
    return *this;
}

} // namespace tarvex
