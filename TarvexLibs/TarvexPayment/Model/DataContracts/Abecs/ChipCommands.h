#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include "TarvexCommon/EmvTags/EmvTags.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexTms/TmsDataContracts/Currency.h"

#include <QString>

namespace tarvex {

// ---- Fixed-field layouts -------------------------------------------------------------------

class TARVEXPAYMENT_EXPORT GoOnChipObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GOC_AMOUNT, "N12")
    ABECS_FIELD(GOC_CASHBACK, "N12")
    ABECS_FIELD(GOC_EXCLIST, "N1")
    ABECS_FIELD(GOC_CONNECT, "N1")
    ABECS_FIELD(GOC_RUF1, "N1")
    ABECS_FIELD(GOC_METHOD, "N1")
    ABECS_FIELD(GOC_KEYIDX, "N2")
    ABECS_FIELD(GOC_WKENC, "H32")
    ABECS_FIELD(GOC_RISKMAN, "N1")
    ABECS_FIELD(GOC_FLRLIMIT, "H8")
    ABECS_FIELD(GOC_TPBRS, "N2")
    ABECS_FIELD(GOC_TVBRS, "H8")
    ABECS_FIELD(GOC_MTPBRS, "N2")
    ABECS_FIELD(GOC_ACQPRLEN, "N3")
    ABECS_FIELD(GOC_ACQPR, "A_32")
    ABECS_FIELD(CMD_LEN2, "N3")
    ABECS_FIELD(GOC_TAGS1LEN, "N3")
    ABECS_FIELD(GOC_TAGS1, "H_256")
    ABECS_FIELD(CMD_LEN3, "N3")
    ABECS_FIELD(GOC_TAGS2LEN, "N3")
    ABECS_FIELD(GOC_TAGS2, "H_256")
public:
    GoOnChipObsoleteCommandRequest();
};

class TARVEXPAYMENT_EXPORT GoOnChipObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GOC_DECISION, "N1")
    ABECS_FIELD(GOC_SIGNAT, "N1")
    ABECS_FIELD(GOC_PINOFF, "N1")
    ABECS_FIELD(GOC_ERRPINOFF, "N1")
    ABECS_FIELD(GOC_PBLOCKED, "N1")
    ABECS_FIELD(GOC_PINONL, "N1")
    ABECS_FIELD(GOC_PINBLK, "H16")
    ABECS_FIELD(GOC_KSN, "H20")
    ABECS_FIELD(GOC_EMVDTLEN, "N3")
    ABECS_FIELD(GOC_EMVDAT, "H_512")
    ABECS_FIELD(GOC_ACQRDLEN, "N3")
public:
    GoOnChipObsoleteCommandResponse();
};

class TARVEXPAYMENT_EXPORT FinishChipObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(FNC_COMMST, "N1")
    ABECS_FIELD(FNC_ISSMODE, "N1")
    ABECS_FIELD(FNC_ARC, "A2")
    ABECS_FIELD(FNC_ISSDATLEN, "N3")
    ABECS_FIELD(FNC_ISSDAT, "H_512")
    ABECS_FIELD(FNC_ACQPRLEN, "N3")
    ABECS_FIELD(CMD_LEN2, "N3")
    ABECS_FIELD(FNC_TAGSLEN, "N3")
    ABECS_FIELD(FNC_TAGS, "H_256")
public:
    FinishChipObsoleteCommandRequest();
};

class TARVEXPAYMENT_EXPORT FinishChipObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(FNC_DECISION, "N1")
    ABECS_FIELD(FNC_EMVDTLEN, "N3")
    ABECS_FIELD(FNC_EMVDAT, "H_512")
    ABECS_FIELD(FNC_ISRLEN, "N2")
    ABECS_FIELD(FNC_ISR, "H_100")
    ABECS_FIELD(FNC_ACQRDLEN, "N3")
public:
    FinishChipObsoleteCommandResponse();
};

// GOC_EXCLIST carries the GEN sub-command here.
class TARVEXPAYMENT_EXPORT GetEmvDataObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GEN_ACQ, "A2")
    ABECS_FIELD(GEN_INLEN, "N3")
    ABECS_FIELD(GOC_EXCLIST, "A2")
    ABECS_FIELD(G0404_TAGSLEN, "N3")
    ABECS_FIELD(G0404_TAGS, "H_256")
public:
    GetEmvDataObsoleteCommandRequest();
};

class TARVEXPAYMENT_EXPORT GetEmvDataObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GEN_OUTLEN, "N3")
    ABECS_FIELD(G0404_EMVDTL, "N3")
    ABECS_FIELD(G0404_EMVDAT, "H_512")
public:
    GetEmvDataObsoleteCommandResponse();
};

class TARVEXPAYMENT_EXPORT ChangeEmvParameterObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(CNG_EMVDTLEN, "N2")
    ABECS_FIELD(CNG_EMVDAT, "H_198")
public:
    ChangeEmvParameterObsoleteCommandRequest();
};

class TARVEXPAYMENT_EXPORT ChangeEmvParameterObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    ChangeEmvParameterObsoleteCommandResponse();
};

// ---- Requests and responses ----------------------------------------------------------------

// GOC / GOX: first GENERATE AC, offline PIN and the card's decision to go online.
class TARVEXPAYMENT_EXPORT GoOnChipRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;
    // The TLV form (GOX).
    QByteArray goOnChipAbecsCommandRequest() const;

    quint64 amount = 0; // cents
    EncryptionKeyTypeEnum::CODE pinKeyType = EncryptionKeyTypeEnum::UNDEFINED;
    int keyIndex = 0;
    int acquirerIndex = 0; // TLV form only
    int floorLimit = 0;
    int thresholdValue = 0;
    int targetPercentage = 0;
    int maxTargetPercentage = 0;
    QString workingKey; // hexadecimal
    QString tagList;    // the acquirer's tags, hexadecimal tag numbers run together
    EmvTags extraTags;  // further tags the caller reads itself; only the tags matter
    TmsDataContracts::Currency currency;
};

// The card's decision: exactly one of goOnline, declined, or neither (approved offline) for a
// reply with status 0. A reply whose decision is missing or unknown is no valid reply (-1).
class TARVEXPAYMENT_EXPORT GoOnChipResponse : public BaseCommandResponse
{
public:
    // `request` must point to the request answered while the reply is parsed.
    GoOnChipResponse &fromRawResponse(const QByteArray &raw) override;
    GoOnChipResponse &goOnChipAbecsCommandResponse(const QByteArray &raw);

    bool goOnline = false;
    bool declined = false;
    bool signatureRequired = false;
    bool pinVerifiedOffline = false;
    int offlinePinError = 0;
    bool pinBlocked = false;
    bool pinCapturedOnline = false;
    QString pinBlock; // hexadecimal
    QString ksn;      // hexadecimal
    EmvTags filteredEmvData; // the reply's EMV data without tags only `extraTags` asked for
    EmvTags emvData;         // all EMV data of the reply
    const GoOnChipRequest *request = nullptr; // not owned

private:
    void sortEmvData();
};

// FNC / FCX: second GENERATE AC with the issuer's answer.
class TARVEXPAYMENT_EXPORT FinishChipRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;
    // The TLV form (FCX).
    QByteArray finishChipAbecsCommandRequest() const;

    bool hostResponded = false;
    bool approved = false;
    QString authorizationResponseCode;
    QString issuerData;      // hexadecimal EMV TLV
    QString approvedTagList; // hexadecimal tag numbers
    QString declinedTagList; // hexadecimal tag numbers
    EmvTags extraTags;       // only the tags matter
};

// The card approves only on the decision "0"; a reply with status 0 and no decision is no
// valid reply (-1).
class TARVEXPAYMENT_EXPORT FinishChipResponse : public BaseCommandResponse
{
public:
    FinishChipResponse &fromRawResponse(const QByteArray &raw) override;
    FinishChipResponse &finishChipAbecsCommandResponse(const QByteArray &raw);

    bool approved = false;
    QString issuerScriptResults; // hexadecimal
    EmvTags filteredEmvData;
    EmvTags extraEmvData; // the tags of the request's `extraTags` with their values
    const FinishChipRequest *request = nullptr; // not owned

private:
    void sortEmvData();
};

// GED / GEN "04": reads EMV data from the kernel.
class TARVEXPAYMENT_EXPORT GetEmvDataRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    EmvTags tags; // only the tags matter
};

class TARVEXPAYMENT_EXPORT GetEmvDataResponse : public BaseCommandResponse
{
public:
    GetEmvDataResponse &fromRawResponse(const QByteArray &raw) override;
    GetEmvDataResponse &GetEmvDataAbecsCommandResponse(const QByteArray &raw);

    EmvTags emvData;
};

// CNG: changes EMV parameters before go-on-chip. Fixed form only; at most 99 bytes of data.
class TARVEXPAYMENT_EXPORT ChangeEmvParameterRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    EmvTags emvData;
};

class TARVEXPAYMENT_EXPORT ChangeEmvParameterResponse : public BaseCommandResponse
{
public:
    ChangeEmvParameterResponse &fromRawResponse(const QByteArray &raw) override;
};

} // namespace tarvex
