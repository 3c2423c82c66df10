/*
 * Builds and decodes the commands that carry a chip transaction through its steps: processing the
 * card, finishing with the host's answer, and reading or changing EMV data. The first three exist
 * in a fixed-field and a TLV form, and their decoders pick the form from the id at the start of
 * the reply; changing data has the fixed form only. EMV data travels as hex text in the fixed form
 * and as bytes in the TLV form, so lengths are halved or converted accordingly. The go-on-chip and
 * finish-chip responses also consult their request, which must be set before decoding, to separate
 * the acquirer's tags from those the caller added.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include <QDebug>

namespace tarvex {

namespace {

// Concatenates the tag names without separators: "9F26" and "95" give "9F2695", the form in which
// the tag lists are sent.
QString joinedTags(const EmvTags &tags)
{
    return tags.tagStringList().join(QString());
}

// QByteArray::fromHex skips characters that are not hex digits instead of failing, so a malformed
// list yields different bytes, not an error.
QByteArray fromHexText(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// Pads but does not cut: 1000 with 8 digits gives "000003E8", while 256 with 2 digits gives "100".
// Values have to fit the width, or the items joined after them shift.
QString upperHex(quint32 value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// Pads to two digits, so 5 becomes "05"; a value of 100 or more keeps its three digits.
QString decimal2(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// Gives an empty text for an empty input, which the callers use to detect a missing decision.
QString firstCharacter(const QString &text)
{
    return text.left(1);
}

// Accepts offline approval "0", decline "1" and go online "2". Empty text fails, so a reply
// without a decision cannot pass as an approval.
bool isChipDecision(const QString &decision)
{
    return decision == QLatin1String("0") || decision == QLatin1String("1")
        || decision == QLatin1String("2");
}

} // namespace

// Sets what is the same for each such command; amounts, keys, tags and lengths are filled in by
// the request.
GoOnChipObsoleteCommandRequest::GoOnChipObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("GOC"));
    setGOC_RUF1(QStringLiteral("0"));
}

GoOnChipObsoleteCommandResponse::GoOnChipObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("GOC"));
}

// The issuer mode and the empty acquirer block are preset here because both branches of the
// request leave them unchanged.
FinishChipObsoleteCommandRequest::FinishChipObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("FNC"));
    setFNC_ISSMODE(QStringLiteral("0"));
    setFNC_ACQPRLEN(QStringLiteral("000"));
}

FinishChipObsoleteCommandResponse::FinishChipObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("FNC"));
}

GetEmvDataObsoleteCommandRequest::GetEmvDataObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("GEN"));
}

GetEmvDataObsoleteCommandResponse::GetEmvDataObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("GEN"));
}

ChangeEmvParameterObsoleteCommandRequest::ChangeEmvParameterObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("CNG"));
}

ChangeEmvParameterObsoleteCommandResponse::ChangeEmvParameterObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("CNG"));
}

// ---- go-on-chip ----------------------------------------------------------------------------

QByteArray GoOnChipRequest::toRawRequest(bool useTlv) const
{
    // The two forms share no layout, so a change to what is sent has to be made in both.
    if (useTlv)
        return goOnChipAbecsCommandRequest();

    GoOnChipObsoleteCommandRequest layout;
    layout.setGOC_AMOUNT(QString::number(amount));
    layout.setGOC_CASHBACK(QStringLiteral("0"));
    layout.setGOC_EXCLIST(QStringLiteral("0"));
    layout.setGOC_CONNECT(QStringLiteral("1"));
    layout.setGOC_METHOD(EncryptionKeyTypeEnum::toAbecs(pinKeyType));
    qDebug() << "GoOnChipObsoleteCommandRequest setGOC_KEYIDX toRawRequest value = " << keyIndex;
    layout.setGOC_KEYIDX(qlonglong(keyIndex));
    layout.setGOC_WKENC(workingKey);
    layout.setGOC_RISKMAN(QStringLiteral("1"));
    // Same digits as the risk-management item of the TLV form.
    layout.setGOC_FLRLIMIT(QString::number(quint32(floorLimit), 16).toUpper());
    layout.setGOC_TPBRS(qlonglong(targetPercentage));
    // The floor limit and this threshold go out as hex digits, the two percentages as decimal: a
    // threshold of 1000 is sent as "3E8", a percentage of 20 as 20.
    layout.setGOC_TVBRS(QString::number(quint32(thresholdValue), 16).toUpper());
    layout.setGOC_MTPBRS(qlonglong(maxTargetPercentage));
    layout.setGOC_ACQPRLEN(QStringLiteral("0"));

    layout.setGOC_TAGS1(tagList);
    // The list is hex text, two characters to a byte. A list "9F269505" therefore has a byte
    // length of 4, while CMD_LEN2 counts characters, 8 plus the 3 of this length field, which
    // makes 11.
    layout.setGOC_TAGS1LEN(qlonglong(tagList.size() / 2));
    layout.setCMD_LEN2(qlonglong(tagList.size() + 3));
    // The caller's additional tags go in a block of their own, which may be empty; its length
    // CMD_LEN3 is then 3.
    const QString extra = joinedTags(extraTags);
    layout.setGOC_TAGS2(extra);
    layout.setGOC_TAGS2LEN(qlonglong(extra.size() / 2));
    layout.setCMD_LEN3(qlonglong(extra.size() + 3));

    // CMD_LEN1 counts GOC_AMOUNT through GOC_ACQPR: everything but the two tag blocks, their
    // length fields, the id and CMD_LEN1 itself.
    const qsizetype rendered = layout.serialize().size();
    // CMD_LEN2 and CMD_LEN3 must already be set, since they are read back here. The 12 stands for
    // the three-character id and the three length fields of three digits. A rendering of 200
    // characters with tag blocks of 11 and 3 gives 200 - 11 - 3 - 12 = 174.
    layout.setCMD_LEN1(qlonglong(rendered - layout.CMD_LEN2().toLongLong()
                                 - layout.CMD_LEN3().toLongLong() - 12));
    // Rendered again because the first pass was made before CMD_LEN1 was known.
    const QByteArray command = layout.serialize();
    // The command holds the working key: only its shape is logged.
    qDebug().noquote() << "gocRequest.serialize() toRawRequest full = " << layout.describe(command);
    return command;
}

// Builds the same request from tagged items. Binary values such as keys and tag lists are
// converted from hex text to bytes, whereas amounts and indexes stay as digits.
QByteArray GoOnChipRequest::goOnChipAbecsCommandRequest() const
{
    TLVCommand gox(QStringLiteral("GOX"));
    // Progress lines name the items added so far, never their values.
    gox.appendTag(SPE_ACQREF, decimal2(acquirerIndex).toLatin1());
    qDebug().noquote() << "gox.serialize() SPE_ACQREF" << gox.describe();
    gox.appendTag(AbecsTag(0x0013), QByteArray::number(amount).rightJustified(12, '0'));
    gox.appendTag(AbecsTag(0x0018), QByteArray("01000"));
    gox.appendTag(SPE_MTHDPIN, EncryptionKeyTypeEnum::toAbecs(pinKeyType).toLatin1());
    qDebug().noquote() << "gox.serialize() SPE_MTHDPIN" << gox.describe();
    // The working key is sent only for this key type; the fixed form fills its key field whatever
    // the type.
    if (pinKeyType == EncryptionKeyTypeEnum::MKWK_TDES) {
        gox.appendTag(SPE_WKENC, fromHexText(workingKey));
        qDebug().noquote() << "gox.serialize() SPE_WKENC" << gox.describe();
    }
    gox.appendTag(SPE_KEYIDX, decimal2(keyIndex).toLatin1());
    qDebug().noquote() << "gox.serialize() SPE_KEYIDX" << gox.describe();
    // Here both tag lists share one item, so the reply does not show who asked for a tag.
    // sortEmvData() works that out afterwards from the request.
    gox.appendTag(AbecsTag(0x0004), fromHexText(tagList + joinedTags(extraTags)));
    // Floor limit (4 bytes), target percentage (1), threshold value (4), maximum target
    // percentage (1), all big-endian.
    gox.appendTag(AbecsTag(0x001A),
                  fromHexText(upperHex(quint32(floorLimit), 8) + upperHex(quint32(targetPercentage), 2)
                              + upperHex(quint32(thresholdValue), 8)
                              + upperHex(quint32(maxTargetPercentage), 2)));
    // The prompt has two lines, the formatted amount and then "SENHA:" once upper-cased.
    // Characters outside Latin-1 cannot survive the conversion.
    const QString prompt = currency.getSingleLineFormated(amount) + QStringLiteral("\nsenha:");
    gox.appendTag(AbecsTag(0x001B), prompt.toLatin1().toUpper());
    qDebug().noquote() << "gox.serialize()" << gox.describe();
    return gox.serialize(false);
}

// Decodes the fixed form in place and hands the TLV form on. The members are filled even when the
// status is a failure, so result has to be checked before they are used.
GoOnChipResponse &GoOnChipResponse::fromRawResponse(const QByteArray &raw)
{
    if (abecs::startsWith(raw, "GOX"))
        return goOnChipAbecsCommandResponse(raw);

    GoOnChipObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    const QString decision = layout.GOC_DECISION();
    // Approval has no flag of its own: it is the case in which both goOnline and declined are
    // false.
    goOnline = decision == QLatin1String("2");
    declined = decision == QLatin1String("1");
    signatureRequired = layout.GOC_SIGNAT() == QLatin1String("1");
    pinVerifiedOffline = layout.GOC_PINOFF() == QLatin1String("1");
    // Missing or unreadable digits count as 0 errors.
    offlinePinError = int(abecs::digitsValue(layout.GOC_ERRPINOFF(), 0));
    pinBlocked = layout.GOC_PBLOCKED() == QLatin1String("1");
    pinCapturedOnline = layout.GOC_PINONL() == QLatin1String("1");
    pinBlock = layout.GOC_PINBLK();
    ksn = layout.GOC_KSN();
    emvData = EmvTags(layout.GOC_EMVDAT());
    // Neither flag set reads as an offline approval, so only the decision "0" may mean it.
    if (result.code == 0 && !isChipDecision(decision))
        result = abecs::invalidReply();
    // Runs for failed replies too, so that filteredEmvData follows emvData in every outcome.
    sortEmvData();
    return *this;
}

// Decodes the TLV form. Unlike the fixed form, it leaves the decision members unchanged when the
// status is a failure or the decision is unknown.
GoOnChipResponse &GoOnChipResponse::goOnChipAbecsCommandResponse(const QByteArray &raw)
{
    TLVCommand reply(QStringLiteral("GOX"));
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    if (result.code == 0) {
        // Decision, signature, PIN outcome; flags past the end of a short value are not set.
        const QString flags = QString::fromLatin1(reply.getTag(AbecsTag(0x8056)).first());
        // The value is read by position: "201" means go online, no signature, PIN verified
        // offline. An empty value gives an empty decision and is rejected below.
        const QString decision = firstCharacter(flags);
        if (!isChipDecision(decision)) {
            result = abecs::invalidReply();
        } else {
            const QString pinOutcome = flags.mid(2, 1);
            goOnline = decision == QLatin1String("2");
            declined = decision == QLatin1String("1");
            signatureRequired = flags.mid(1, 1) == QLatin1String("1");
            // PIN outcome "0" becomes an error count of 1, which here only says that the offline
            // PIN failed. Outcomes "1" and "2" set the flags below, and a missing outcome sets
            // nothing.
            offlinePinError = pinOutcome == QLatin1String("0") ? 1 : 0;
            pinVerifiedOffline = pinOutcome == QLatin1String("1");
            pinCapturedOnline = pinOutcome == QLatin1String("2");
            // No outcome in this form maps to a blocked PIN, so the flag is cleared.
            pinBlocked = false;
            // The PIN block and ksn arrive as bytes and are kept as uppercase hex text.
            pinBlock = QString::fromLatin1(reply.getTag(AbecsTag(0x8057)).first().toHex().toUpper());
            ksn = QString::fromLatin1(reply.getTag(AbecsTag(0x804C)).first().toHex().toUpper());
            emvData = EmvTags(QString::fromLatin1(reply.getTag(AbecsTag(0x8054)).first().toHex()));
        }
    }
    sortEmvData();
    return *this;
}

// Derives the acquirer's data from the full set. emvData itself stays complete, so the caller's
// own tags can still be read there.
void GoOnChipResponse::sortEmvData()
{
    filteredEmvData = emvData;
    // Without a request nothing can be told apart, and filteredEmvData stays a full copy.
    if (!request)
        return;
    // A tag asked for only by the caller's own list is kept out of the acquirer's data.
    for (const QString &tag : request->extraTags.tagStringList()) {
        // With a tagList of "9F2695" and the extra tags 9F26 and 5A, 9F26 stays because the
        // acquirer wants it too, and 5A is removed. Case is ignored because lists may be written
        // either way.
        if (!request->tagList.contains(tag, Qt::CaseInsensitive))
            filteredEmvData.remove(tag);
    }
}

// ---- finish-chip ---------------------------------------------------------------------------

QByteArray FinishChipRequest::toRawRequest(bool useTlv) const
{
    if (useTlv)
        return finishChipAbecsCommandRequest();

    FinishChipObsoleteCommandRequest layout;
    // When the host gave no answer, nothing from it is sent: no issuer data, no tags and a
    // response code of "00". The lengths are therefore constants, 3 being the tag block's own
    // length field alone.
    if (!hostResponded) {
        layout.setCMD_LEN1(10);
        layout.setFNC_COMMST(QStringLiteral("1"));
        layout.setFNC_ARC(QStringLiteral("00"));
        layout.setFNC_ISSDATLEN(0);
        layout.setCMD_LEN2(3);
        layout.setFNC_TAGSLEN(0);
        return layout.serialize();
    }

    // An approval whose code is not "00" needs a status of its own, "9". An approval with code
    // "10" sends "9"; a decline with "51" sends "0". An approval with an empty code also counts as
    // different.
    const bool approvedWithOtherCode = approved && authorizationResponseCode != QLatin1String("00");
    layout.setFNC_COMMST(approvedWithOtherCode ? QStringLiteral("9") : QStringLiteral("0"));
    layout.setFNC_ARC(authorizationResponseCode);
    layout.setFNC_ISSDAT(issuerData);
    layout.setFNC_ISSDATLEN(qlonglong(issuerData.size() / 2));
    // The outcome selects the acquirer's list, and the caller's tags are appended to whichever was
    // chosen.
    const QString tags = (approved ? approvedTagList : declinedTagList) + joinedTags(extraTags);
    layout.setFNC_TAGS(tags);
    layout.setFNC_TAGSLEN(qlonglong(tags.size() / 2));
    // Tag text plus its three-digit length field. The same sum is subtracted from the rendered
    // size below, together with 9 for the id and the two CMD_LEN fields, so the tags have to be
    // set before that rendering.
    layout.setCMD_LEN2(qlonglong(tags.size() + 3));
    // CMD_LEN1 counts FNC_COMMST through FNC_ACQPRLEN.
    layout.setCMD_LEN1(qlonglong(layout.serialize().size() - (tags.size() + 3) - 9));
    return layout.serialize();
}

QByteArray FinishChipRequest::finishChipAbecsCommandRequest() const
{
    TLVCommand fcx(QStringLiteral("FCX"));
    // Applies when the host did not respond; an answer replaces the first digit with 0 for
    // approved or 1 for declined. Tags and response code are sent only with an answer.
    QByteArray outcome = "2000";
    if (hostResponded) {
        outcome = approved ? "0000" : "1000";
        fcx.appendTag(AbecsTag(0x0004),
                      fromHexText((approved ? approvedTagList : declinedTagList) + joinedTags(extraTags)));
        // An approval without a code is sent as "00". A decline without one is sent with an empty
        // value, so that it does not look like an approval.
        const QByteArray code = authorizationResponseCode.isEmpty() && approved
                                    ? QByteArray("00")
                                    : authorizationResponseCode.toLatin1();
        fcx.appendTag(AbecsTag(0x001C), code);
    }
    fcx.appendTag(AbecsTag(0x0019), outcome);
    // Sent whenever present, even without a host answer; the fixed form leaves it out in that
    // case.
    if (!issuerData.isEmpty())
        fcx.appendTag(AbecsTag(0x0005), fromHexText(issuerData));
    return fcx.serialize(false);
}

// The card has the last word: approved reflects its decision, not the host's, and changes only
// when the status is 0 and a decision is present.
FinishChipResponse &FinishChipResponse::fromRawResponse(const QByteArray &raw)
{
    if (abecs::startsWith(raw, "FCX"))
        return finishChipAbecsCommandResponse(raw);

    FinishChipObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    if (result.code == 0) {
        const QString decision = layout.FNC_DECISION();
        if (decision.isEmpty()) {
            result = abecs::invalidReply();
        } else {
            // Any decision other than "0" counts as not approved, so an unknown one errs towards a
            // decline.
            approved = decision == QLatin1String("0");
            filteredEmvData = EmvTags(layout.FNC_EMVDAT());
            issuerScriptResults = layout.FNC_ISR();
        }
    }
    sortEmvData();
    return *this;
}

// Same rules as the fixed form, with the EMV data and script results converted from bytes to
// uppercase hex text.
FinishChipResponse &FinishChipResponse::finishChipAbecsCommandResponse(const QByteArray &raw)
{
    TLVCommand reply(QStringLiteral("FCX"));
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    if (result.code == 0) {
        const QString decision = firstCharacter(QString::fromLatin1(reply.getTag(AbecsTag(0x8058)).first()));
        if (decision.isEmpty()) {
            result = abecs::invalidReply();
        } else {
            approved = decision == QLatin1String("0");
            filteredEmvData = EmvTags(
                QString::fromLatin1(reply.getTag(AbecsTag(0x8054)).first().toHex().toUpper()));
            issuerScriptResults =
                QString::fromLatin1(reply.getTag(AbecsTag(0x8059)).first().toHex().toUpper());
        }
    }
    sortEmvData();
    return *this;
}

// Divides the card's tags between the acquirer and the caller, and has to run after
// filteredEmvData and issuerScriptResults are filled. Without a request the data stays as the card
// sent it and extraEmvData gets nothing.
void FinishChipResponse::sortEmvData()
{
    if (!request)
        return;
    // Selected by the outcome that was requested, because that decided which list was sent; the
    // card's own decision may differ.
    const QString &chosen = request->approved ? request->approvedTagList : request->declinedTagList;
    const QList<EmvTags::EmvTagsCode> tags = request->extraTags.tagList();
    const QStringList names = request->extraTags.tagStringList();
    // The codes and names are parallel lists walked with one index; both sizes are tested so that
    // neither is read past its end.
    for (qsizetype i = 0; i < tags.size() && i < names.size(); ++i) {
        // Read before the removal below, which would lose it. With 9F26 and 5A as extra tags and
        // only 9F26 on the chosen list, 9F26 ends in both sets and 5A only in extraEmvData.
        const QString value = filteredEmvData[tags.at(i)];
        if (!chosen.contains(names.at(i), Qt::CaseInsensitive))
            filteredEmvData.remove(tags.at(i));
        extraEmvData.add(tags.at(i), value);
    }
    // The card's script results join the EMV data when the acquirer asked for them and the
    // card did not send them itself.
    if (!issuerScriptResults.isEmpty() && chosen.contains(QLatin1String("9f5b"), Qt::CaseInsensitive)
        && filteredEmvData[EmvTags::TAG_9F5B].isEmpty()) {
        // Added after the loop, so extraEmvData does not receive this substitute even if the
        // caller asked for the same tag.
        filteredEmvData.add(EmvTags::TAG_9F5B, issuerScriptResults);
    }
}

// ---- EMV data ------------------------------------------------------------------------------

QByteArray GetEmvDataRequest::toRawRequest(bool useTlv) const
{
    if (useTlv) {
        TLVCommand ged(QStringLiteral("GED"));
        ged.appendTag(AbecsTag(0x0004), fromHexText(joinedTags(tags)));
        return ged.serialize(false);
    }
    GetEmvDataObsoleteCommandRequest layout;
    const QString wanted = joinedTags(tags).toUpper();
    layout.setGEN_ACQ(QStringLiteral("04"));
    layout.setGOC_EXCLIST(QStringLiteral("04"));
    layout.setG0404_TAGS(wanted);
    layout.setG0404_TAGSLEN(qlonglong(wanted.size() / 2));
    // Counts the tag text plus five characters: eight characters of tags give 13, while
    // G0404_TAGSLEN holds their 4 bytes.
    layout.setGEN_INLEN(qlonglong(wanted.size() + 5));
    // Computed from a first rendering with the other fields in place, less the six characters of
    // the id and this length.
    layout.setCMD_LEN1(qlonglong(layout.serialize().size() - 6));
    return layout.serialize();
}

GetEmvDataResponse &GetEmvDataResponse::fromRawResponse(const QByteArray &raw)
{
    if (abecs::startsWith(raw, "GED"))
        return GetEmvDataAbecsCommandResponse(raw);

    GetEmvDataObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    // Taken over whatever the status is; the TLV decoder below sets emvData on success only.
    emvData = EmvTags(layout.G0404_EMVDAT());
    return *this;
}

GetEmvDataResponse &GetEmvDataResponse::GetEmvDataAbecsCommandResponse(const QByteArray &raw)
{
    TLVCommand reply(QStringLiteral("GED"));
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    if (result.code == 0)
        emvData = EmvTags(QString::fromLatin1(reply.getTag(AbecsTag(0x8054)).first().toHex()));
    return *this;
}

// Ignores the form flag, since this command is built from the fixed layout alone.
QByteArray ChangeEmvParameterRequest::toRawRequest(bool) const
{
    const QString data = emvData.serialize(false);
    ChangeEmvParameterObsoleteCommandRequest layout;
    // Counts characters, the hex text plus two, while CNG_EMVDTLEN counts bytes: 12 characters of
    // data give 14 here and 6 there.
    layout.setCMD_LEN1(qlonglong(data.size() + 2));
    layout.setCNG_EMVDTLEN(qlonglong(data.size() / 2));
    layout.setCNG_EMVDAT(data);
    return layout.serialize();
}

// Only the status is taken from this reply, so result is all a caller needs to check.
ChangeEmvParameterResponse &ChangeEmvParameterResponse::fromRawResponse(const QByteArray &raw)
{
    ChangeEmvParameterObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    return *this;
}

} // namespace tarvex
