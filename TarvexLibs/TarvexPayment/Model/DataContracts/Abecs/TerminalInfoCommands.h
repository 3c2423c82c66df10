/*
 * Declares the messages that ask a PIN pad about itself and about the keys it holds. A request
 * object turns its members into command bytes with toRawRequest, and the matching response object
 * reads the reply into typed members with fromRawResponse. The classes derived from
 * AbstractAbecsCommand describe the fixed-width layouts field by field, while the request and
 * response classes carry the values callers work with. The GIN reply layouts have no field for the
 * acquirer index, so the index that was asked for must be set in the response object before it
 * parses.
 */
#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"

#include <QMultiHash>
#include <QSet>
#include <QString>

#include <utility>

namespace tarvex {

// ---- Fixed-field layouts -------------------------------------------------------------------

class TARVEXPAYMENT_EXPORT GetTerminalInfoObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GIN_ACQIDX, "N2")
public:
    GetTerminalInfoObsoleteCommandRequest();
};

// The widths behind RSP_LEN1 add up to 20 + 19 + 1 + 20 + 4 + 16 + 20 = 100 characters, or 109
// with the three leading fields. Changing one width shifts the fields behind it.
class TARVEXPAYMENT_EXPORT GetTerminalInfoObsoleteCommandAcquirer0Response : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GIN_MNAME, "A20")
    ABECS_FIELD(GIN_MODEL, "A19")
    ABECS_FIELD(GIN_CTLSSUP, "A1")
    ABECS_FIELD(GIN_SOVER, "A20")
    ABECS_FIELD(GIN_SPECVER, "A4")
    ABECS_FIELD(GIN_MANVER, "A16")
    ABECS_FIELD(GIN_SERNUM, "A20")
public:
    GetTerminalInfoObsoleteCommandAcquirer0Response();
};

// The first three fields match the index 0 layout and the rest differ, so a reply read with the
// wrong layout would put text into the wrong fields. GIN_ACQNAM to GIN_DUKPT take 6 + 4 + 4 + 3 +
// 3 + 13 + 4 + 2 + 1 = 40 characters.
class TARVEXPAYMENT_EXPORT GetTerminalInfoObsoleteCommandAcquirer3Response : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GIN_ACQNAM, "A6")
    ABECS_FIELD(GIN_KRNLVER, "A4")
    ABECS_FIELD(GIN_CTLSVER, "A4")
    ABECS_FIELD(GIN_MCTLSVER, "A3")
    ABECS_FIELD(GIN_VCTLSVER, "A3")
    ABECS_FIELD(GIN_APPVERS, "A13")
    ABECS_FIELD(GIN_SPECVER, "A4")
    ABECS_FIELD(GIN_RUF3, "A2")
    ABECS_FIELD(GIN_DUKPT, "A1")
    ABECS_FIELD(GIN_RUF2, "N")
public:
    GetTerminalInfoObsoleteCommandAcquirer3Response();
};

// Behind GEN_INLEN stand 2 + 1 + 1 + 2 + 2 = 8 characters, and behind CMD_LEN1 13. The two index
// fields have two digits each, which bounds a range to 00 to 99.
class TARVEXPAYMENT_EXPORT GetEncryptionKeyMapObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GEN_ACQ, "N2")
    ABECS_FIELD(GEN_INLEN, "N3")
    ABECS_FIELD(GEN_CMD, "A2")
    ABECS_FIELD(G02K3_KEYTYPE, "N1")
    ABECS_FIELD(G02K3_KEYUSE, "N1")
    ABECS_FIELD(G02K3_IDXINI, "N2")
    ABECS_FIELD(G02K3_IDXEND, "N2")
public:
    GetEncryptionKeyMapObsoleteCommandRequest();
};

// G02K3_KEYST has 100 digits, as many as there are two-digit key indexes. With GEN_OUTLEN in front
// of it, 103 characters follow RSP_LEN1.
class TARVEXPAYMENT_EXPORT GetEncryptionKeyMapObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GEN_OUTLEN, "N3")
    ABECS_FIELD(G02K3_KEYST, "N100")
public:
    GetEncryptionKeyMapObsoleteCommandResponse();
};

// ---- Requests and responses ----------------------------------------------------------------

// GIN (one query per acquirer index, 0 identity or 3 kernel versions) or GIX (one query).
class TARVEXPAYMENT_EXPORT GetTerminalInfoRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    // The caller has to carry this value over to GetTerminalInfoResponse::acquirerIndex, because
    // the reply does not repeat it.
    quint8 acquirerIndex = 0;
};

// The PIN pad's identity, versions, abilities and key maps. Several replies may be parsed
// into one object in turn; each parse overwrites only the members it reads.
class TARVEXPAYMENT_EXPORT GetTerminalInfoResponse : public BaseCommandResponse
{
public:
    using KeyMap = QMultiHash<EncryptionKeyTypeEnum::CODE, quint8>;

    GetTerminalInfoResponse();
    GetTerminalInfoResponse(const GetTerminalInfoResponse &other);
    GetTerminalInfoResponse(GetTerminalInfoResponse &&other) noexcept;
    GetTerminalInfoResponse &operator=(const GetTerminalInfoResponse &other);
    GetTerminalInfoResponse &operator=(GetTerminalInfoResponse &&other) noexcept;
    ~GetTerminalInfoResponse() override;

    // A reply starting with "GIX" is read as the TLV reply; any other with the fixed layout
    // that `acquirerIndex` chooses (set it before the call).
    GetTerminalInfoResponse &fromRawResponse(const QByteArray &raw) override;
    GetTerminalInfoResponse &getTerminalInfoAbecsCommandResponse(const QByteArray &raw);

    quint8 acquirerIndex = 0;
    // One key type can have several key indexes. A QMultiHash also keeps equal pairs, so inserting
    // the same type and index twice leaves two entries.
    KeyMap dataEncryptionKeys;
    KeyMap pinEncryptionKeys;
    // Stays at 0 by 0 until a reply supplies it, so check for zero before dividing by or scaling
    // to it.
    std::pair<quint16, quint16> resolution{0, 0};
    bool tlvSupported = false;
    bool pngSupported = false;
    bool jpgSupported = false;
    bool gifSupported = false;
    bool contactlessSupported = false;
    quint8 displayType = 0;
    DeviceType::CODE deviceType = DeviceType::Pinpad; // set by the device, not by parsing
    QString model;
    QString osVersion;
    QString specVersion;
    QString serialNumber;
    QString manufacturerName;
    QString manufacturerVersion;
    QString kernelVersion;
    QString contactlessVersion;
    QString masterContactlessVersion;
    QString visaContactlessVersion;
    QString amexContactlessVersion;
    QString discoverContactlessVersion;
    QString pureContactlessVersion;
};

// GEN "K3": which of the key indexes 00 to 99 of one key type and use hold a key.
class TARVEXPAYMENT_EXPORT GetEncryptionKeyMapRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    bool isPinKey = true;
    EncryptionKeyTypeEnum::CODE keyType = EncryptionKeyTypeEnum::UNDEFINED;
};

class TARVEXPAYMENT_EXPORT GetEncryptionKeyMapResponse : public BaseCommandResponse
{
public:
    GetEncryptionKeyMapResponse &fromRawResponse(const QByteArray &raw) override;

    // Being a set, it holds an index once at most and gives no order; sort a copy where order
    // matters.
    QSet<quint8> keyIndexes;
};

} // namespace tarvex
