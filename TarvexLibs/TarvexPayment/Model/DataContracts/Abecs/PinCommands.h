#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include "TarvexCommon/Enums/EncryptBufferMethod.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexTms/TmsDataContracts/Currency.h"

#include <QList>
#include <QString>

namespace tarvex {

// ---- Fixed-field layouts -------------------------------------------------------------------

class TARVEXPAYMENT_EXPORT GetPinAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GPN_METHOD, "N1")
    ABECS_FIELD(GPN_KEYIDX, "N2")
    ABECS_FIELD(GPN_WKENC, "H32")
    ABECS_FIELD(GPN_PANLEN, "N2")
    ABECS_FIELD(GPN_PAN, "A19")
    ABECS_FIELD(GPN_ENTRIES, "N1")
    ABECS_FIELD(GPN_ENTRY, "S36*")
public:
    GetPinAbecsCommandRequest();
};

class TARVEXPAYMENT_EXPORT GetPinAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GPN_PINBLK, "H16")
    ABECS_FIELD(GPN_KSN, "H20")
public:
    GetPinAbecsCommandResponse();
};

class TARVEXPAYMENT_EXPORT EncryptBufferObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(ENB_METHOD, "N1")
    ABECS_FIELD(ENB_MKIDX, "N2")
    ABECS_FIELD(ENB_WKENC, "H32")
    ABECS_FIELD(ENB_INPUT, "H16")
public:
    EncryptBufferObsoleteCommandRequest();
};

// The output field is EBN_OUTPUT on the wire, unlike the ENB_ prefix of the request.
class TARVEXPAYMENT_EXPORT EncryptBufferObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(EBN_OUTPUT, "H16")
public:
    EncryptBufferObsoleteCommandResponse();
};

// ---- Requests and responses ----------------------------------------------------------------

// GPN: the cardholder types the PIN; it comes back as a PIN block. Fixed form only.
class TARVEXPAYMENT_EXPORT GetPinRequest : public BaseCommandRequest
{
public:
    struct Entry
    {
        quint8 minLength = 0;
        quint8 maxLength = 0;
        QString message; // two display lines of 16 columns written back to back
    };

    QByteArray toRawRequest(bool useTlv) const override;

    quint64 amount = 0; // minor units of `currency`
    int keyIndex = 0;
    QString workingKey; // hexadecimal; may be empty
    QString pan;
    EncryptionKeyTypeEnum::CODE pinMethod = EncryptionKeyTypeEnum::UNDEFINED;
    TmsDataContracts::Currency currency;
    bool showAmount = true; // an amount entry goes in front of `entries`
    QList<Entry> entries;
};

class TARVEXPAYMENT_EXPORT GetPinResponse : public BaseCommandResponse
{
public:
    GetPinResponse &fromRawResponse(const QByteArray &raw) override;

    QString pinBlock; // 16 hexadecimal characters
    QString ksn;      // 20 hexadecimal characters
};

// ENB / EBX: the PIN pad encrypts a buffer with one of its data keys.
class TARVEXPAYMENT_EXPORT EncryptBufferRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QString input;      // hexadecimal
    QString workingKey; // hexadecimal
    EncryptBufferMethod::CODE method = EncryptBufferMethod::MKWK_TDES_DAT_ECB; // TLV form only
    quint8 keyIndex = 0;
};

class TARVEXPAYMENT_EXPORT EncryptBufferResponse : public BaseCommandResponse
{
public:
    EncryptBufferResponse &fromRawResponse(const QByteArray &raw) override;

    QString output; // upper-case hexadecimal
    QString ksn;    // upper-case hexadecimal; empty after the fixed form
};

} // namespace tarvex
