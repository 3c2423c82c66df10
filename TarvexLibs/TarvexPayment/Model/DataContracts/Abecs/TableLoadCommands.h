/*
 * Declares the table loading commands in two layers. The layouts name the fields of each message
 * with their type and width, and the request and response classes are what callers use. A caller
 * fills the public members of a request, sends the bytes from toRawRequest, and passes the answer
 * to fromRawResponse of the matching response, which sets result.
 */
#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include <QString>

namespace tarvex {

// ---- Fixed-field layouts -------------------------------------------------------------------

class TARVEXPAYMENT_EXPORT TableLoadInitAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(TLI_ACQIDX, "N2")
    ABECS_FIELD(TLI_TABVER, "A10")
public:
    // Sets the id alone; TableLoadInitRequest supplies the length, index and version.
    TableLoadInitAbecsCommandRequest();
};

class TARVEXPAYMENT_EXPORT TableLoadInitAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    TableLoadInitAbecsCommandResponse();
};

// TLR_REC takes its width from CMD_LEN1, so the whole record goes out.
class TARVEXPAYMENT_EXPORT TableLoadRecordAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(TLR_REC, "A_999")
public:
    // Leaves CMD_LEN1 unset. It has to be filled before rendering, because the record's width
    // depends on it.
    TableLoadRecordAbecsCommandRequest();
};

class TARVEXPAYMENT_EXPORT TableLoadRecordAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    TableLoadRecordAbecsCommandResponse();
};

// Has no request counterpart, since TLE goes out without fields.
class TARVEXPAYMENT_EXPORT TableLoadEndAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    TableLoadEndAbecsCommandResponse();
};

class TARVEXPAYMENT_EXPORT GetTableVersionAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GTS_ACQIDX, "N2")
public:
    GetTableVersionAbecsCommandRequest();
};

// Unlike the load replies, this one carries data after the status, hence the extra length field.
class TARVEXPAYMENT_EXPORT GetTableVersionAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GTS_TABVER, "A10")
public:
    GetTableVersionAbecsCommandResponse();
};

// ---- Requests and responses (fixed form only; `useTlv` is ignored) -------------------------

// TLI: starts loading the EMV tables of a version.
class TARVEXPAYMENT_EXPORT TableLoadInitRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    // Sent as two digits, so the usable range is 0 to 99.
    int acquirerIndex = 0;
    // Goes into a field ten characters wide.
    QString tableVersion;
};

// TLR: one serialised AID or CAPK record.
class TARVEXPAYMENT_EXPORT TableLoadRecRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    // Holds the record without the leading "01", which toRawRequest adds. With those two
    // characters the three-digit length leaves room for 997.
    QString record;
};

// TLE: the bare command id.
class TARVEXPAYMENT_EXPORT TableLoadEndRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;
};

// GTS: the version of the tables loaded in the PIN pad.
class TARVEXPAYMENT_EXPORT GetTableVersionRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    // Two digits on the wire, as in TableLoadInitRequest.
    int acquirerIndex = 0;
};

class TARVEXPAYMENT_EXPORT TableLoadInitResponse : public BaseCommandResponse
{
public:
    // Returns this same object, so the call can be chained.
    TableLoadInitResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT TableLoadRecResponse : public BaseCommandResponse
{
public:
    TableLoadRecResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT TableLoadEndResponse : public BaseCommandResponse
{
public:
    TableLoadEndResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT GetTableVersionResponse : public BaseCommandResponse
{
public:
    GetTableVersionResponse &fromRawResponse(const QByteArray &raw) override;

    // Filled from the reply whatever its status, so it means something only after result has been
    // checked.
    QString tableVersion;
};

} // namespace tarvex
