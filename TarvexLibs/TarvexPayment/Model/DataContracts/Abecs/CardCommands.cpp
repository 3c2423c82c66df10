/*
 * Builds the raw commands for waiting on an event, reading a card and fetching its tracks, and
 * decodes their replies. Commands exist in a fixed-field form, rendered from layout classes, and
 * in a TLV form built item by item. A card request picks its form from the caller's flag, while
 * the card reply is recognised by its leading command id, so the decoder needs no knowledge of the
 * request. Decoders set the status before anything else, and the event and card decoders stop
 * there unless it is 0, which leaves the remaining members as they were.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include <QDebug>

namespace tarvex {

namespace {

// Compares text instead of converting it, so an empty or unexpected value gives 0 just as a
// reported "0" does.
int chipStatusOf(const QString &text)
{
    if (text == QLatin1String("1"))
        return 1;
    if (text == QLatin1String("2"))
        return 2;
    return 0;
}

// Key codes the PIN pad reports; any other number is a key this system does not know.
CheckEventKeyCode::CODE keyCodeOf(qint64 value)
{
    switch (value) {
    case CheckEventKeyCode::ENTER:
    case CheckEventKeyCode::UP:
    case CheckEventKeyCode::DOWN:
    case CheckEventKeyCode::F1:
    case CheckEventKeyCode::F2:
    case CheckEventKeyCode::F3:
    case CheckEventKeyCode::F4:
    case CheckEventKeyCode::CLEAN:
    case CheckEventKeyCode::CANCEL:
        return static_cast<CheckEventKeyCode::CODE>(value);
    default:
        return CheckEventKeyCode::UNDEFINED;
    }
}

// Turns two digit texts into one map entry: "03" and "12" store record 12 under key 3. Text
// without a usable number becomes -1 and is dropped. A second record for the same acquirer
// replaces the first.
void addAcquirerRecord(QMap<quint8, quint16> &records, const QString &index, const QString &record)
{
    const qint64 acquirer = abecs::digitsValue(index, -1);
    const qint64 position = abecs::digitsValue(record, -1);
    // The range tests come before the casts because quint8 and quint16 would wrap; 256 would
    // otherwise be stored under key 0.
    if (acquirer >= 0 && acquirer <= 0xFF && position >= 0 && position <= 0xFFFF)
        records.insert(quint8(acquirer), quint16(position));
}

} // namespace

CheckEventAbecsCommandRequest::CheckEventAbecsCommandRequest()
{
    setCMD_ID(QStringLiteral("CKE"));
}

CheckEventAbecsCommandResponse::CheckEventAbecsCommandResponse()
{
    setRSP_ID(QStringLiteral("CKE"));
}

GetCardObsoleteCommandRequest::GetCardObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("GCR"));
}

GetCardObsoleteCommandResponse::GetCardObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("GCR"));
}

QByteArray CheckEventRequest::toRawRequest(bool) const
{
    const auto flag = [](bool set) { return set ? QStringLiteral("1") : QStringLiteral("0"); };
    CheckEventAbecsCommandRequest layout;
    // Counts the four one-digit flags that follow, so it must change if the layout gains a field.
    layout.setCMD_LEN(4);
    layout.setCKE_KEY(flag(onKeyPressed));
    layout.setCKE_MAG(flag(onMagneticStripe));
    layout.setCKE_ICC(flag(onIcc));
    layout.setCKE_CTLS(flag(onCtls));
    return layout.serialize();
}

CheckEventResponse &CheckEventResponse::fromRawResponse(const QByteArray &raw)
{
    // The text is kept because it is parsed twice: once for the common head, then again from the
    // start by the layout that belongs to the event.
    const QString text = abecs::replyText(raw);
    CheckEventAbecsCommandResponse header;
    header.parse(text);
    result = abecs::statusResult(header.RSP_STAT());
    // On a failure eventCode and the event data keep their earlier values.
    if (result.code != 0)
        return *this;

    // A successful reply must say which event happened; a missing or unknown event is no
    // valid reply (read as a key event it would look like ENTER).
    const qint64 event = abecs::digitsValue(header.CKE_EVENT(), -1);
    switch (event) {
    case CheckEventEventCode::ON_KEY_PRESSED: {
        CheckEventResponseForKeyEvent layout;
        layout.parse(text);
        const qint64 key = abecs::digitsValue(layout.CKE_KEYCODE(), -1);
        // A key event without a readable key code is rejected here. A readable but unlisted number
        // passes and becomes UNDEFINED, so callers can tell a broken reply from an unknown key.
        if (key < 0) {
            result = abecs::invalidReply();
            return *this;
        }
        keyCode = keyCodeOf(key);
        break;
    }
    case CheckEventEventCode::ON_MAGNETIC_STRIPE: {
        CheckEventResponseForMagneticStripe layout;
        layout.parse(text);
        // The slots have fixed widths, so the padding around shorter track data has to be trimmed.
        track1 = layout.CKE_TRK1().trimmed();
        track2 = layout.CKE_TRK2().trimmed();
        track3 = layout.CKE_TRK3().trimmed();
        break;
    }
    case CheckEventEventCode::ON_ICC: {
        qDebug().noquote() << " case CheckEventEventCode::ON_ICC " << text;
        CheckEventResponseForICC layout;
        layout.parse(text);
        iccInserted = layout.CKE_ICCSTAT() == QLatin1String("1");
        break;
    }
    case CheckEventEventCode::ON_CTLS: {
        CheckEventResponseForContactless layout;
        layout.parse(text);
        // This case leaves through break, not return, so eventCode still becomes ON_CTLS beside
        // the timeout result. Callers must look at result before trusting the event.
        if (layout.CKE_CTLSSTAT() != QLatin1String("1"))
            result = AbecsResult(AbecsResult::ST_TIMEOUT);
        break;
    }
    default:
        result = abecs::invalidReply();
        return *this;
    }
    // Reached only for the four events handled above, which keeps the cast within the enum's known
    // values.
    eventCode = static_cast<CheckEventEventCode::CODE>(event);
    return *this;
}

// Credit, debit and voucher have a code of their own; the default branch covers the remaining
// types, UNDEFINED and ASK_USER among them.
QString GetCardRequest::applicationTypeOf(PaymentType::CODE paymentType)
{
    switch (paymentType) {
    case PaymentType::CREDIT:
        return QStringLiteral("01");
    case PaymentType::DEBIT:
    case PaymentType::VOUCHER:
        return QStringLiteral("02");
    default:
        return QStringLiteral("99");
    }
}

QByteArray GetCardRequest::toRawRequest(bool useTlv) const
{
    if (useTlv) {
        TLVCommand command(QStringLiteral("GCX"));
        // An explicit application list wins over the payment type. With no list and ASK_USER
        // neither item is sent, whereas UNDEFINED sends "99".
        if (!applicationIds.isEmpty())
            command.appendTag(AbecsTag(0x0012), applicationIds.join(QString()).toLatin1());
        else if (paymentType != PaymentType::ASK_USER)
            command.appendTag(AbecsTag(0x0011), applicationTypeOf(paymentType).toLatin1());
        // Padded on the left to twelve digits: 1500 becomes "000000001500".
        command.appendTag(AbecsTag(0x0013), QByteArray::number(amount).rightJustified(12, '0'));
        if (currencyCode != -1)
            command.appendTag(AbecsTag(0x0022), QByteArray::number(currencyCode).rightJustified(3, '0'));
        // The clock is read once so that date and time describe the same moment, even around
        // midnight.
        const QDateTime now = QDateTime::currentDateTime();
        command.appendTag(AbecsTag(0x0015), now.toString(QStringLiteral("yyMMdd")).toLatin1());
        command.appendTag(AbecsTag(0x0016), now.toString(QStringLiteral("HHmmss")).toLatin1());
        command.appendTag(AbecsTag(0x0017), QByteArray(contactless ? "10000" : "00000"));
        return command.serialize(false);
    }

    GetCardObsoleteCommandRequest layout;
    layout.setGCR_ACQIDXREQ(QStringLiteral("00"));
    layout.setGCR_AMOUNT(QString::number(amount));
    layout.setGCR_DATE(dateTime.toString(QStringLiteral("yyMMdd")));
    layout.setGCR_TIME(dateTime.toString(QStringLiteral("HHmmss")));
    layout.setGCR_TABVER(tableVersion);
    layout.setGCR_CTLSON(contactless ? QStringLiteral("1") : QStringLiteral("0"));
    // The type and the list exclude each other: without a list the type is sent with a count of 0,
    // and with one the type is "00" and the ids are joined without separators. Two ids "0312" and
    // "0401" give the count 2 and "03120401".
    if (applicationIds.isEmpty()) {
        layout.setGCR_APPTYPREQ(applicationTypeOf(paymentType));
        layout.setGCR_QTDAPP(0);
    } else {
        layout.setGCR_APPTYPREQ(QStringLiteral("00"));
        layout.setGCR_QTDAPP(qlonglong(applicationIds.size()));
        layout.setGCR_IDAPP(applicationIds.join(QString()));
    }
    // The first rendering only measures, so it has to come after the other setters. Six characters
    // are taken off for CMD_ID and CMD_LEN1, which the length does not count. The second rendering
    // then carries the right length.
    layout.setCMD_LEN1(qlonglong(layout.serialize().size() - 6));
    return layout.serialize();
}

GetCardResponse &GetCardResponse::fromRawResponse(const QByteArray &raw)
{
    // The leading id selects the decoder, so the caller does not have to say which form it sent.
    if (abecs::startsWith(raw, "GCX"))
        return getCardAbecsCommandResponse(raw);

    GetCardObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    if (result.code != 0)
        return *this;

    entryType = EntryType::fromAbecs(layout.GCR_CARDTYPE());
    pan = layout.GCR_PAN();
    track1 = layout.GCR_TRK1();
    track2 = layout.GCR_TRK2();
    track3 = layout.GCR_TRK3();
    chipStatus = chipStatusOf(layout.GCR_STATCHIP());
    // For other entry types the chip members, paymentType and acquirerRecords are left untouched.
    if (EntryType::isChip(entryType)) {
        cardHolderName = layout.GCR_CHNAME();
        // The expiry starts with year and month: "271231" gives year "27" and month "12", and the
        // last two digits are not used.
        expYear = layout.GCR_CARDEXP().left(2);
        expMonth = layout.GCR_CARDEXP().mid(2, 2);
        applicationLabel = layout.GCR_APPLABEL();
        issuerCountryCode = layout.GCR_ISSCNTRY();
        panSequenceNumber = layout.GCR_PANSEQNO();
        addAcquirerRecord(acquirerRecords, layout.GCR_ACQIDX(), layout.GCR_RECIDX());
        paymentType = PaymentType::fromAbecs(layout.CGR_APPTYPE());
    }
    return *this;
}

// Decodes the item-based reply. It sets no track members; GetTrackResponse holds those for this
// form.
GetCardResponse &GetCardResponse::getCardAbecsCommandResponse(const QByteArray &raw)
{
    TLVCommand reply(QStringLiteral("GCX"));
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    if (result.code != 0)
        return *this;

    entryType = EntryType::fromAbecs(abecs::valueText(reply.getTag(AbecsTag(0x804F)).first()));
    chipStatus = chipStatusOf(abecs::valueText(reply.getTag(AbecsTag(0x8050)).first()));
    pan = abecs::valueText(reply.getTag(AbecsTag(0x8052)).first());
    // Only the entry type, chip status and card number are taken from a card that was not read by
    // chip.
    if (!EntryType::isChip(entryType))
        return *this;

    cardHolderName = abecs::valueText(reply.getTag(AbecsTag(0x8055)).first()).trimmed();
    const QString expiry = abecs::valueText(reply.getTag(AbecsTag(0x805D)).first());
    expYear = expiry.left(2);
    expMonth = expiry.mid(2, 2);
    panSequenceNumber = abecs::valueText(reply.getTag(AbecsTag(0x8053)).first());
    QByteArray label = reply.getTag(AbecsTag(0x805B)).first();
    // The label ends at its first zero byte; a label without one is used whole.
    if (const qsizetype zero = label.indexOf('\0'); zero >= 0)
        label.truncate(zero);
    applicationLabel = QString::fromLatin1(label);
    issuerCountryCode = abecs::valueText(reply.getTag(AbecsTag(0x805C)).first());

    // Groups of six digits: acquirer-table index, record index, application type. A
    // trailing incomplete group is not an application.
    const QString groups = abecs::valueText(reply.getTag(AbecsTag(0x8051)).first());
    // "031201040702" is read as record 12 for acquirer 3 with type "01", then record 7 for
    // acquirer 4 with type "02". The map collects both, while paymentType is overwritten each time
    // and ends as the type of the last group.
    for (qsizetype at = 0; at + 6 <= groups.size(); at += 6) {
        addAcquirerRecord(acquirerRecords, groups.mid(at, 2), groups.mid(at + 2, 2));
        paymentType = PaymentType::fromAbecs(groups.mid(at + 4, 2));
    }
    return *this;
}

QByteArray GetTrackRequest::toRawRequest(bool) const
{
    TLVCommand command(QStringLiteral("GTK"));
    command.appendTag(AbecsTag(0x0007), QByteArray("0111"));
    return command.serialize(false);
}

GetTrackResponse &GetTrackResponse::fromRawResponse(const QByteArray &raw)
{
    // A reply to another command is refused before parsing, so the tracks keep their earlier
    // values.
    if (!abecs::answers(raw, "GTK")) {
        result = abecs::invalidReply();
        return *this;
    }
    TLVCommand reply(QStringLiteral("GTK"));
    reply.parse(raw, false, false);
    // There is no early return after this, so the tracks are read whatever the status; callers
    // have to check result first.
    result = abecs::statusResult(reply);

    track1 = abecs::valueText(reply.getTag(AbecsTag(0x8044)).first());
    // Track 2 comes as packed digits: the separator nibble D becomes '=', the filler F goes.
    track2 = QString::fromLatin1(reply.getTag(AbecsTag(0x8045)).first().toHex())
                 .remove(u'f')
                 .replace(u'd', u'=');
    // Track 3 stays as lowercase hex digits; the separator and filler handling above applies to
    // track 2 alone.
    track3 = QString::fromLatin1(reply.getTag(AbecsTag(0x8046)).first().toHex());
    return *this;
}

} // namespace tarvex
