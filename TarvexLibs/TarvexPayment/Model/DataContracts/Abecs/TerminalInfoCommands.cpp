/*
 * Asks the PIN pad for its identity, versions, abilities and key slots, and brings both reply
 * forms into one GetTerminalInfoResponse. The TLV form gets them in a single GIX exchange. The
 * fixed form takes one GIN query for each acquirer index, both read into the same response object:
 * index 0 for the identity, then 3 for the versions. The response's acquirerIndex must be set
 * before fromRawResponse, as it selects the layout. In fixed form the key slots come from separate
 * GEN queries, each for one key type and use.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include <QDebug>

namespace tarvex {

namespace {

// The part of the model text before the first ";", trimmed.
QString modelName(const QString &text)
{
    // Without a semicolon the whole text is kept.
    return text.section(u';', 0, 0).trimmed();
}

// A position beyond the end counts as not set, so a short or empty ability text switches features
// off.
bool isOneAt(const QString &text, qsizetype index)
{
    return index < text.size() && text.at(index) == u'1';
}

quint16 number16(const QString &text)
{
    const qint64 value = abecs::digitsValue(text, 0);
    // A number too large for 16 bits becomes 0 instead of wrapping: 70000 would otherwise turn
    // into 4464.
    return value > 0xFFFF ? 0 : quint16(value);
}

// Writes each entry as the number of its key type and its slot index; no key material is involved.
QString keyMapText(const GetTerminalInfoResponse::KeyMap &keys)
{
    QString text = QStringLiteral("QHash(");
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        text += QStringLiteral("(%1, %2)").arg(int(it.key())).arg(it.value());
    return text + u')';
}

// Prints the whole object and not just the last reply, so after the second GIN query the identity
// fields of the first appear again.
void printResponse(const GetTerminalInfoResponse &info)
{
    qDebug().noquote().nospace()
        << "status: " << info.result.code << '\n'
        << "resolution: std::pair(" << info.resolution.first << ',' << info.resolution.second << ")\n"
        << "pngSupported: " << info.pngSupported << '\n'
        << "jpgSupported: " << info.jpgSupported << '\n'
        << "gifSupported: " << info.gifSupported << '\n'
        << "contactlessSupported: " << info.contactlessSupported << '\n'
        << "displayType: " << info.displayType << '\n'
        << "model: " << info.model << '\n'
        << "osVersion: " << info.osVersion << '\n'
        << "specVersion: " << info.specVersion << '\n'
        << "serialNumber: " << info.serialNumber << '\n'
        << "manufacturerName: " << info.manufacturerName << '\n'
        << "manufacturerVersion: " << info.manufacturerVersion << '\n'
        << "kernelVersion: " << info.kernelVersion << '\n'
        << "contactlessVersion: " << info.contactlessVersion << '\n'
        << "masterContactlessVersion: " << info.masterContactlessVersion << '\n'
        << "visaContactlessVersion: " << info.visaContactlessVersion << '\n'
        << "amexContactlessVersion: " << info.amexContactlessVersion << '\n'
        << "discoverContactlessVersion: " << info.discoverContactlessVersion << '\n'
        << "pureContactlessVersion: " << info.pureContactlessVersion << '\n'
        << "dataEncryptionKeys: " << keyMapText(info.dataEncryptionKeys) << '\n'
        << "pinEncryptionKeys: " << keyMapText(info.pinEncryptionKeys);
}

// Ties one reply tag to the map and the key type that its slots belong to.
struct KeyMapTag
{
    quint16 tag;
    // True sends the slots to pinEncryptionKeys, false to dataEncryptionKeys.
    bool pinKeys;
    EncryptionKeyTypeEnum::CODE keyType;
};

// Reading order of the key-map tags of the TLV reply.
constexpr KeyMapTag kKeyMapTags[] = {
    {0x8030, true, EncryptionKeyTypeEnum::MKWK_DES},
    {0x8032, true, EncryptionKeyTypeEnum::MKWK_TDES},
    {0x8034, true, EncryptionKeyTypeEnum::DUKPT_DES},
    {0x8035, true, EncryptionKeyTypeEnum::DUKPT_TDES},
    {0x8031, false, EncryptionKeyTypeEnum::MKWK_DES},
    {0x8033, false, EncryptionKeyTypeEnum::MKWK_TDES},
    {0x8036, false, EncryptionKeyTypeEnum::DUKPT_TDES},
};

} // namespace

GetTerminalInfoObsoleteCommandRequest::GetTerminalInfoObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("GIN"));
    // Counts the acquirer index, which toRawRequest fills in.
    setCMD_LEN1(QStringLiteral("002"));
}

GetTerminalInfoObsoleteCommandAcquirer0Response::GetTerminalInfoObsoleteCommandAcquirer0Response()
{
    setRSP_ID(QStringLiteral("GIN"));
}

GetTerminalInfoObsoleteCommandAcquirer3Response::GetTerminalInfoObsoleteCommandAcquirer3Response()
{
    setRSP_ID(QStringLiteral("GIN"));
}

GetEncryptionKeyMapObsoleteCommandRequest::GetEncryptionKeyMapObsoleteCommandRequest()
{
    setCMD_ID(QStringLiteral("GEN"));
    // Two characters of GEN_ACQ, three of GEN_INLEN and the eight that GEN_INLEN announces.
    setCMD_LEN1(QStringLiteral("013"));
    setGEN_ACQ(QStringLiteral("02"));
    // Covers "K3", one character each for key type and key use, and the two-digit first and last
    // slot: 2 + 1 + 1 + 2 + 2.
    setGEN_INLEN(QStringLiteral("008"));
    setGEN_CMD(QStringLiteral("K3"));
    // Slots 00 to 99 are the hundred positions that GetEncryptionKeyMapResponse walks through. Its
    // loop takes position 0 as slot 0, so another first slot would shift the indexes.
    setG02K3_IDXINI(QStringLiteral("00"));
    setG02K3_IDXEND(QStringLiteral("99"));
}

GetEncryptionKeyMapObsoleteCommandResponse::GetEncryptionKeyMapObsoleteCommandResponse()
{
    setRSP_ID(QStringLiteral("GEN"));
}

QByteArray GetTerminalInfoRequest::toRawRequest(bool useTlv) const
{
    if (useTlv) {
        TLVCommand command(QStringLiteral("GIX"));
        const QList<AbecsTag> wanted = {
            AbecsTag(0x8003), AbecsTag(0x8005), AbecsTag(0x8006), AbecsTag(0x8007), AbecsTag(0x8001),
            AbecsTag(0x8004), AbecsTag(0x8008), AbecsTag(0x8010), AbecsTag(0x8011), AbecsTag(0x8012),
            AbecsTag(0x8013), AbecsTag(0x8014), AbecsTag(0x8015), AbecsTag(0x8016), AbecsTag(0x8022),
            AbecsTag(0x8021), AbecsTag(0x8032), AbecsTag(0x8035), AbecsTag(0x8033), AbecsTag(0x8036),
        };
        // The list becomes a single value with two bytes for each of the twenty tags. With its
        // 4-byte header the item is 44 bytes long, so the length digits read "044".
        command.appendTag(AbecsTag(0x0001), wanted);
        return command.serialize(false);
    }
    GetTerminalInfoObsoleteCommandRequest layout;
    layout.setGIN_ACQIDX(qlonglong(acquirerIndex));
    return layout.serialize();
}

GetTerminalInfoResponse::GetTerminalInfoResponse() = default;
GetTerminalInfoResponse::GetTerminalInfoResponse(const GetTerminalInfoResponse &other) = default;
GetTerminalInfoResponse::GetTerminalInfoResponse(GetTerminalInfoResponse &&other) noexcept = default;
GetTerminalInfoResponse &GetTerminalInfoResponse::operator=(const GetTerminalInfoResponse &other) = default;
GetTerminalInfoResponse &GetTerminalInfoResponse::operator=(GetTerminalInfoResponse &&other) noexcept = default;
GetTerminalInfoResponse::~GetTerminalInfoResponse() = default;

// The first bytes tell the TLV form from the fixed one. In fixed form each call sets its own group
// of fields and leaves the others, which is how two replies add up to one result. Index 0 has to
// come first, because the model it stores is tested again after the versions are read.
GetTerminalInfoResponse &GetTerminalInfoResponse::fromRawResponse(const QByteArray &raw)
{
    if (abecs::startsWith(raw, "GIX"))
        return getTerminalInfoAbecsCommandResponse(raw);

    const QString text = abecs::replyText(raw);
    if (acquirerIndex == 0) {
        GetTerminalInfoObsoleteCommandAcquirer0Response layout;
        layout.parse(text);
        result = abecs::statusResult(layout.RSP_STAT());
        contactlessSupported = layout.GIN_CTLSSUP() == QLatin1String("C");
        // The fixed form takes no display type from the reply, so the field is reset.
        displayType = 0;
        model = modelName(layout.GIN_MODEL());
        osVersion = layout.GIN_SOVER();
        specVersion = layout.GIN_SPECVER();
        serialNumber = layout.GIN_SERNUM();
        manufacturerName = layout.GIN_MNAME();
        manufacturerVersion = layout.GIN_MANVER();
    } else if (acquirerIndex == 3) {
        // This reply's status is not taken: the identity query's status stands.
        GetTerminalInfoObsoleteCommandAcquirer3Response layout;
        layout.parse(text);
        kernelVersion = layout.GIN_KRNLVER();
        contactlessVersion = layout.GIN_CTLSVER();
        masterContactlessVersion = layout.GIN_MCTLSVER();
        visaContactlessVersion = layout.GIN_VCTLSVER();
        // A constant, not read from the reply.
        amexContactlessVersion = QStringLiteral("1.0");
    }

    // This model reports no kernel versions in the fixed form; these are the ones it runs.
    if (model == QLatin1String("S920")) {
        // Runs after either branch, so when the versions query follows the identity query, these
        // values replace what that reply has just set.
        kernelVersion = QStringLiteral("v654_02");
        contactlessVersion = QStringLiteral("v555");
        masterContactlessVersion = QStringLiteral("v555");
        visaContactlessVersion = QStringLiteral("v354");
        amexContactlessVersion = QStringLiteral("v251");
        discoverContactlessVersion = QStringLiteral("v153");
        pureContactlessVersion = QStringLiteral("v102");
    }
    printResponse(*this);
    return *this;
}

GetTerminalInfoResponse &GetTerminalInfoResponse::getTerminalInfoAbecsCommandResponse(const QByteArray &raw)
{
    if (!abecs::answers(raw, "GIX")) {
        // Only result changes here; the other fields, tlvSupported included, keep their former
        // values.
        result = abecs::invalidReply();
        return *this;
    }
    TLVCommand reply(QStringLiteral("GIX"));
    reply.parse(raw, false, false);
    // Set before the status is looked at: a GIX answer shows that the device knows the TLV form
    // even if it reports an error.
    tlvSupported = true;
    result = abecs::statusResult(reply);

    // getTag gives one empty value for an absent tag, so first() has something to read for tags
    // the device left out.
    const auto text = [&reply](quint16 tag) { return abecs::valueText(reply.getTag(AbecsTag(tag)).first()); };

    const QString screen = text(0x8021);
    // The first and the last four characters are separate numbers: "03200240" gives 320 and 240.
    resolution = {number16(screen.left(4)), number16(screen.size() >= 4 ? screen.right(4) : screen)};
    const QString media = text(0x8022);
    // One character for each format, in the order PNG, JPG, GIF: "110" means PNG and JPG but no
    // GIF.
    pngSupported = isOneAt(media, 0);
    jpgSupported = isOneAt(media, 1);
    gifSupported = isOneAt(media, 2);
    const QString abilities = text(0x8005);
    contactlessSupported = isOneAt(abilities, 0);
    // The second character is the display type: abilities of "12" mean contactless support and
    // display type 2. A text of one character gives 0.
    displayType = abilities.size() > 1 ? quint8(abecs::digitsValue(abilities.mid(1, 1), 0)) : 0;
    model = modelName(text(0x8003));
    osVersion = text(0x8006);
    specVersion = text(0x8007).trimmed();
    serialNumber = text(0x8001);
    manufacturerName = text(0x8004);
    manufacturerVersion = text(0x8008).trimmed();
    kernelVersion = text(0x8010);
    contactlessVersion = text(0x8011);
    masterContactlessVersion = text(0x8012);
    visaContactlessVersion = text(0x8013);
    amexContactlessVersion = text(0x8014);
    discoverContactlessVersion = text(0x8015);
    pureContactlessVersion = text(0x8016);

    for (const KeyMapTag &entry : kKeyMapTags) {
        // The position of a character is the slot index: "0101" under 0x8032 adds slots 1 and 3 as
        // MKWK_TDES keys for PINs. A tag the reply lacks adds nothing.
        const QString keySlots = text(entry.tag);
        // Slots are added to what the map already holds; it is not cleared first.
        KeyMap &target = entry.pinKeys ? pinEncryptionKeys : dataEncryptionKeys;
        // The upper bound keeps the index within quint8, where 256 would wrap to slot 0.
        for (qsizetype i = 0; i < keySlots.size() && i <= 0xFF; ++i) {
            if (keySlots.at(i) == u'1')
                target.insert(entry.keyType, quint8(i));
        }
    }
    printResponse(*this);
    return *this;
}

QByteArray GetEncryptionKeyMapRequest::toRawRequest(bool) const
{
    GetEncryptionKeyMapObsoleteCommandRequest layout;
    layout.setG02K3_KEYTYPE(EncryptionKeyTypeEnum::toAbecs(keyType));
    // "0" asks for PIN keys and "1" for data keys. One query covers one use, so reading both takes
    // two.
    layout.setG02K3_KEYUSE(isPinKey ? QStringLiteral("0") : QStringLiteral("1"));
    return layout.serialize();
}

GetEncryptionKeyMapResponse &GetEncryptionKeyMapResponse::fromRawResponse(const QByteArray &raw)
{
    GetEncryptionKeyMapObsoleteCommandResponse layout;
    layout.parse(abecs::replyText(raw));
    result = abecs::statusResult(layout.RSP_STAT());
    // On an error status keyIndexes stays as it was, so an empty set alone does not prove that no
    // keys are loaded.
    if (result.code != 0)
        return *this;
    const QString keySlots = layout.G02K3_KEYST();
    // Position equals slot, as the request starts at 00: a text beginning "0010" adds index 2. The
    // bound of 100 matches the range asked for.
    for (qsizetype i = 0; i < keySlots.size() && i < 100; ++i) {
        if (keySlots.at(i) == u'1')
            keyIndexes.insert(quint8(i));
    }
    return *this;
}

} // namespace tarvex
