#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

// ---- Fixed-field layouts -------------------------------------------------------------------

class TARVEXPAYMENT_EXPORT OpenAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(OPN_OPMODE, "N1")
    ABECS_FIELD(OPN_MODLEN, "N3")
    ABECS_FIELD(OPN_MOD, "H512")
    ABECS_FIELD(OPN_EXPLEN, "N1")
    ABECS_FIELD(OPN_EXP, "H_6")
public:
    OpenAbecsCommandRequest();
};

class TARVEXPAYMENT_EXPORT OpenAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(RSP_CERKSLEN, "N3")
    ABECS_FIELD(RSP_CRKSEC, "H512")
public:
    OpenAbecsCommandResponse();
};

class TARVEXPAYMENT_EXPORT CloseObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(CLO_MSG, "S32")
public:
    CloseObsoleteCommandRequest();
};

class TARVEXPAYMENT_EXPORT CloseObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    CloseObsoleteCommandResponse();
};

class TARVEXPAYMENT_EXPORT DisplayAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(DSP_MSG, "S32")
public:
    DisplayAbecsCommandRequest();
};

class TARVEXPAYMENT_EXPORT DisplayAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    DisplayAbecsCommandResponse();
};

class TARVEXPAYMENT_EXPORT RemoveCardAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(RMC_MSG, "S32")
public:
    RemoveCardAbecsCommandRequest();
};

class TARVEXPAYMENT_EXPORT RemoveCardAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
public:
    RemoveCardAbecsCommandResponse();
};

// ---- Requests and responses ----------------------------------------------------------------

// OPN: opens the session and hands the PIN pad the host's RSA public key, under which it
// returns the session key of the encrypted channel. Fixed form only.
class TARVEXPAYMENT_EXPORT OpenRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QByteArray exponent; // hexadecimal text of the public exponent
    QByteArray modulus;  // hexadecimal text of the modulus
};

class TARVEXPAYMENT_EXPORT OpenResponse : public BaseCommandResponse
{
public:
    OpenResponse &fromRawResponse(const QByteArray &raw) override;

    QByteArray encryptedSessionKey; // hexadecimal text, encrypted under the host's key
};

// CLO / CLX: ends the session and leaves the idle text (and, in the TLV form, an image).
class TARVEXPAYMENT_EXPORT CloseRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QByteArray mediaName; // image for the idle screen; empty for none
    QString message;      // idle text
};

class TARVEXPAYMENT_EXPORT CloseResponse : public BaseCommandResponse
{
public:
    CloseResponse &fromRawResponse(const QByteArray &raw) override;
};

// DSP: two lines of 16 characters; a line break separates the lines.
class TARVEXPAYMENT_EXPORT DisplayRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QString message;
};

class TARVEXPAYMENT_EXPORT DisplayResponse : public BaseCommandResponse
{
public:
    DisplayResponse &fromRawResponse(const QByteArray &raw) override;
};

// RMC: a prompt shown until the card is taken out; empty for the standard prompt.
class TARVEXPAYMENT_EXPORT RemoveCardRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QString message;
};

class TARVEXPAYMENT_EXPORT RemoveCardResponse : public BaseCommandResponse
{
public:
    RemoveCardResponse &fromRawResponse(const QByteArray &raw) override;
};

} // namespace tarvex
