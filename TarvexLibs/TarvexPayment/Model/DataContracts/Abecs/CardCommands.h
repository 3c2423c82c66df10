/*
 * Declares the wire layouts and the caller-facing request and response types for card detection,
 * card reading and track reading. Layouts are lists of fields with a type and width, and they know
 * nothing of the transaction. A caller fills the plain members of a request, calls toRawRequest(),
 * sends the bytes and hands the answer to fromRawResponse() of the matching response. That call
 * fills result first, and the other members are meaningful only when result reports success.
 */
#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include "TarvexCommon/Enums/CheckEventEventCode.h"
#include "TarvexCommon/Enums/CheckEventKeyCode.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tarvex {

// ---- Fixed-field layouts -------------------------------------------------------------------

class TARVEXPAYMENT_EXPORT CheckEventAbecsCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN, "N3")
    ABECS_FIELD(CKE_KEY, "N1")
    ABECS_FIELD(CKE_MAG, "N1")
    ABECS_FIELD(CKE_ICC, "N1")
    ABECS_FIELD(CKE_CTLS, "N1")
public:
    // Presets the command id; the length and the flags are still to be set before rendering.
    CheckEventAbecsCommandRequest();
};

// Common head of the event replies. It is parsed first to learn the status and the event, after
// which one of the derived layouts reads the same text again with its own fields added.
class TARVEXPAYMENT_EXPORT CheckEventAbecsCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(CKE_EVENT, "N1")
public:
    CheckEventAbecsCommandResponse();
};

class TARVEXPAYMENT_EXPORT CheckEventResponseForKeyEvent : public CheckEventAbecsCommandResponse
{
    Q_OBJECT
    ABECS_FIELD(CKE_KEYCODE, "N2")
public:
    CheckEventResponseForKeyEvent() = default;
};

// The tracks occupy slots of 76, 37 and 104 characters. The decoder trims the slots and does not
// consult the length fields.
class TARVEXPAYMENT_EXPORT CheckEventResponseForMagneticStripe : public CheckEventAbecsCommandResponse
{
    Q_OBJECT
    ABECS_FIELD(CKE_TRK1_LEN, "N2")
    ABECS_FIELD(CKE_TRK1, "A76")
    ABECS_FIELD(CKE_TRK2_LEN, "N2")
    ABECS_FIELD(CKE_TRK2, "A37")
    ABECS_FIELD(CKE_TRK3_LEN, "N3")
    ABECS_FIELD(CKE_TRK3, "A104")
public:
    CheckEventResponseForMagneticStripe() = default;
};

// Only the status "1" counts as inserted; a missing or different value reads as not inserted.
class TARVEXPAYMENT_EXPORT CheckEventResponseForICC : public CheckEventAbecsCommandResponse
{
    Q_OBJECT
    ABECS_FIELD(CKE_ICCSTAT, "N1")
public:
    CheckEventResponseForICC() = default;
};

// A status other than "1" is turned into a timeout result by the decoder.
class TARVEXPAYMENT_EXPORT CheckEventResponseForContactless : public CheckEventAbecsCommandResponse
{
    Q_OBJECT
    ABECS_FIELD(CKE_CTLSSTAT, "N1")
public:
    CheckEventResponseForContactless() = default;
};

// CMD_LEN1 has to be set last, because it is computed from a rendering of the other fields.
// GCR_IDAPP varies in length with the number of applications, so the total is not a constant.
class TARVEXPAYMENT_EXPORT GetCardObsoleteCommandRequest : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CMD_ID, "A3")
    ABECS_FIELD(CMD_LEN1, "N3")
    ABECS_FIELD(GCR_ACQIDXREQ, "N2")
    ABECS_FIELD(GCR_APPTYPREQ, "N2")
    ABECS_FIELD(GCR_AMOUNT, "N12")
    ABECS_FIELD(GCR_DATE, "N6")
    ABECS_FIELD(GCR_TIME, "N6")
    ABECS_FIELD(GCR_TABVER, "A10")
    ABECS_FIELD(GCR_QTDAPP, "N2")
    ABECS_FIELD(GCR_IDAPP, "N4*")
    ABECS_FIELD(GCR_CTLSON, "N1")
public:
    GetCardObsoleteCommandRequest();
};

// The application-type field is CGR_APPTYPE on the wire, its prefix letters swapped.
class TARVEXPAYMENT_EXPORT GetCardObsoleteCommandResponse : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(RSP_LEN1, "N3")
    ABECS_FIELD(GCR_CARDTYPE, "N2")
    ABECS_FIELD(GCR_STATCHIP, "N1")
    ABECS_FIELD(CGR_APPTYPE, "N2")
    ABECS_FIELD(GCR_ACQIDX, "N2")
    ABECS_FIELD(GCR_RECIDX, "N2")
    ABECS_FIELD(GCR_TRK1LEN, "N2")
    ABECS_FIELD(GCR_TRK1, "A76")
    ABECS_FIELD(GCR_TRK2LEN, "N2")
    ABECS_FIELD(GCR_TRK2, "A37")
    ABECS_FIELD(GCR_TRK3LEN, "N3")
    ABECS_FIELD(GCR_TRK3, "A104")
    ABECS_FIELD(GCR_PANLEN, "N2")
    ABECS_FIELD(GCR_PAN, "A19")
    ABECS_FIELD(GCR_PANSEQNO, "N2")
    ABECS_FIELD(GCR_APPLABEL, "A16")
    ABECS_FIELD(GCR_SRVCODE, "N3")
    ABECS_FIELD(GCR_CHNAME, "A26")
    ABECS_FIELD(GCR_CARDEXP, "N6")
    ABECS_FIELD(GCR_RUF1, "N39")
    ABECS_FIELD(GCR_ISSCNTRY, "N3")
    ABECS_FIELD(GCR_ACQRDLEN, "N3")
    ABECS_FIELD(GCR_ACQRD, "A_66")
public:
    GetCardObsoleteCommandResponse();
};

// ---- Requests and responses ----------------------------------------------------------------

// CKE: waits for the events the flags name. Fixed form only.
class TARVEXPAYMENT_EXPORT CheckEventRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    bool onKeyPressed = false;
    bool onMagneticStripe = false;
    bool onIcc = false;
    bool onCtls = false;
    // Not rendered: read by the device's event wait, which then watches the cancel key.
    bool watchCancelKey = false;
};

// eventCode tells which members carry data: keyCode for a key, the tracks for a magnetic stripe,
// iccInserted for a chip card. A contactless event fills none of them.
class TARVEXPAYMENT_EXPORT CheckEventResponse : public BaseCommandResponse
{
public:
    CheckEventResponse &fromRawResponse(const QByteArray &raw) override;

    // Stays UNDEFINED when the reply failed or named no known event.
    CheckEventEventCode::CODE eventCode = CheckEventEventCode::UNDEFINED;
    // Starts as CANCEL, so it must not be read unless eventCode is ON_KEY_PRESSED.
    CheckEventKeyCode::CODE keyCode = CheckEventKeyCode::CANCEL;
    bool iccInserted = false;
    QString track1;
    QString track2;
    QString track3;
};

// GCR / GCX: reads the card.
class TARVEXPAYMENT_EXPORT GetCardRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    // The application type asked for when no application list is given: "01" credit, "02"
    // debit or voucher, "99" any.
    static QString applicationTypeOf(PaymentType::CODE paymentType);

    quint64 amount = 0;
    bool contactless = true;
    QString tableVersion;        // fixed form only
    QStringList applicationIds;  // four digits each: acquirer-table index, record index
    QDateTime dateTime;          // fixed form only; the TLV form sends the time of rendering
    // UNDEFINED asks for any type. ASK_USER does the same in the fixed form, but the TLV form then
    // sends no type at all.
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    int currencyCode = -1;       // TLV form only; -1 = not sent
};

// Use a fresh object for each reply: decoding adds to acquirerRecords without clearing it, and a
// failed reply leaves earlier values in place.
class TARVEXPAYMENT_EXPORT GetCardResponse : public BaseCommandResponse
{
public:
    GetCardResponse &fromRawResponse(const QByteArray &raw) override;
    // The reader of the TLV reply (GCX).
    GetCardResponse &getCardAbecsCommandResponse(const QByteArray &raw);

    EntryType::CODE entryType = EntryType::NONE;
    QString pan;
    // The three tracks are filled from the fixed-form reply only; after a TLV read they come from
    // GetTrackResponse.
    QString track1;
    QString track2;
    QString track3;
    // From here to issuerCountryCode the members are set only for entry types that count as chip.
    QString cardHolderName;
    QString expYear;
    QString expMonth;
    QString panSequenceNumber;
    QString applicationLabel;
    QString issuerCountryCode;
    // 1 or 2 as reported by the PIN pad, 0 for anything else.
    int chipStatus = 0;
    // Type of the application in the reply; when a TLV reply lists several, that of the last one.
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    QMap<quint8, quint16> acquirerRecords; // acquirer-table index -> record index
};

// GTK: the clear tracks after a TLV card read. TLV form only.
class TARVEXPAYMENT_EXPORT GetTrackRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;
};

class TARVEXPAYMENT_EXPORT GetTrackResponse : public BaseCommandResponse
{
public:
    GetTrackResponse &fromRawResponse(const QByteArray &raw) override;

    // Text as received, while the other two tracks are built from packed bytes.
    QString track1;
    // Digits with '=' as the separator, the filler already removed.
    QString track2;
    QString track3;
};

} // namespace tarvex
