/*
 * Checks the card commands against exact wire bytes: requests are rendered and compared, and
 * replies built by hand are parsed and compared field by field. It covers the check event command,
 * the card read in its fixed form (GCR) and its tagged form (GCX), and the track read (GTK). Most
 * tests walk a table of cases with a fresh response object per case, so no value can leak from one
 * case to the next. Unreadable replies are expected to give the result code -1, while a status
 * sent by the PIN pad is passed through.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::alpha;
using abecstest::framed;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

namespace {

// Pads with zeros on the left, so 5 in width 2 gives "05". The last argument also cuts longer text
// to the width, which keeps the fields behind it in place.
QByteArray numeric(const QByteArray &text, int width)
{
    return text.rightJustified(width, '0', true);
}

// 54 characters, and the second track has 34; gcrReply works out the length prefixes from these
// strings, so they can be changed as long as they fit 76 and 37.
const QByteArray kTrack1 = "B4761739001010010^CARDHOLDER/JOAO^30122011143800000000";
const QByteArray kTrack2 = "4761739001010010=30122011143878089";

// A GCR reply in wire order; the name is given as raw bytes so that Latin-1 letters can be
// tested.
QByteArray gcrReply(const QByteArray &status, const QByteArray &cardType, const QByteArray &name)
{
    // The prefixes give the real text lengths while the fields are padded to a fixed width: "54"
    // stands before 76 characters and "000" before 104 blanks for the missing third track. After
    // the card type, the "1" is the chip status, and the two "01" and the "05" are read back as
    // credit and as record 5 of acquirer 1.
    const QByteArray body = cardType + "1" "01" "01" "05"
                          + numeric(QByteArray::number(kTrack1.size()), 2) + alpha(kTrack1, 76)
                          + numeric(QByteArray::number(kTrack2.size()), 2) + alpha(kTrack2, 37)
                          + "000" + alpha("", 104)
                          + "16" + alpha("4761739001010010", 19) + "01" + alpha("VISA CREDITO", 16) + "201"
                          + alpha(name, 26) + "301231" + numeric("", 39) + "076" + "000";
    return framed("GCR" + status, body);
}

} // namespace

TEST(AbecsCheckEvent, RendersTheEventFlags)
{
    // The expected bytes are the name, the length 004 and one digit per flag in the order key,
    // stripe, chip, contactless. With just the key turned off, the third case ends in 0111.
    const struct
    {
        bool key, mag, icc, ctls;
        QByteArray bytes;
    } cases[] = {
        {true, true, true, true, "CKE0041111"},
        {false, false, false, false, "CKE0040000"},
        {false, true, true, true, "CKE0040111"},
        {true, false, false, false, "CKE0041000"},
    };
    for (const auto &c : cases) {
        CheckEventRequest request;
        request.onKeyPressed = c.key;
        request.onMagneticStripe = c.mag;
        request.onIcc = c.icc;
        request.onCtls = c.ctls;
        request.watchCancelKey = true; // not rendered
        EXPECT_EQ(request.toRawRequest(true), c.bytes);
    }
}

TEST(AbecsCheckEvent, ReadsEachEventKind)
{
    // The second track has a blank at each end, and its length of 10 covers the first blank and
    // the nine characters of 4761=3012. The expected value has neither blank, so the text must be
    // trimmed after it is cut out.
    const QByteArray tracks = "05" + alpha("%B123", 76) + "10" + alpha(" 4761=3012 ", 37) + "000" + alpha("", 104);
    // "CKE000003013" reads as status 000, length 003, event 0 and key 13. Cases without a key
    // event expect CANCEL as the key code, so that value means a pressed cancel key only together
    // with ON_KEY_PRESSED. An unknown key such as 99 keeps the good status and gives UNDEFINED,
    // whereas an unknown event such as 7, or a key event without its key, makes the whole reply
    // unreadable.
    const struct
    {
        QByteArray raw;
        int status;
        CheckEventEventCode::CODE event;
        CheckEventKeyCode::CODE key;
        bool icc;
        QString track2;
    } cases[] = {
        {"CKE000003013", 0, CheckEventEventCode::ON_KEY_PRESSED, CheckEventKeyCode::CANCEL, false, {}},
        {"CKE000003004", 0, CheckEventEventCode::ON_KEY_PRESSED, CheckEventKeyCode::F1, false, {}},
        {"CKE000003000", 0, CheckEventEventCode::ON_KEY_PRESSED, CheckEventKeyCode::ENTER, false, {}},
        {"CKE000003099", 0, CheckEventEventCode::ON_KEY_PRESSED, CheckEventKeyCode::UNDEFINED, false, {}},
        {"CKE000222" "1" + tracks, 0, CheckEventEventCode::ON_MAGNETIC_STRIPE, CheckEventKeyCode::CANCEL, false,
         QStringLiteral("4761=3012")},
        {"CKE00000221", 0, CheckEventEventCode::ON_ICC, CheckEventKeyCode::CANCEL, true, {}},
        {"CKE00000220", 0, CheckEventEventCode::ON_ICC, CheckEventKeyCode::CANCEL, false, {}},
        {"CKE00000231", 0, CheckEventEventCode::ON_CTLS, CheckEventKeyCode::CANCEL, false, {}},
        // A contactless event without a card read is a time-out.
        {"CKE00000230", 12, CheckEventEventCode::ON_CTLS, CheckEventKeyCode::CANCEL, false, {}},
        // Failures leave the event undefined.
        {"CKE013", 13, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
        {"ERR012", 12, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
        {"CKE000", -1, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
        {"CKE0000017", -1, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
        {"CKE0000010", -1, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
        {"CKE00", -1, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
        {"GCR000003013", -1, CheckEventEventCode::UNDEFINED, CheckEventKeyCode::CANCEL, false, {}},
    };
    for (const auto &c : cases) {
        CheckEventResponse response;
        response.fromRawResponse(c.raw);
        // The raw reply is printed on failure because the cases share these lines.
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.eventCode, c.event) << c.raw.constData();
        EXPECT_EQ(response.keyCode, c.key) << c.raw.constData();
        EXPECT_EQ(response.iccInserted, c.icc) << c.raw.constData();
        EXPECT_EQ(response.track2, c.track2) << c.raw.constData();
    }
}

TEST(AbecsGetCard, FixedFormCarriesTheReadParameters)
{
    GetCardRequest request;
    request.amount = 1234;
    request.dateTime = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7));
    request.tableVersion = QStringLiteral("0001");
    // The amount in 12 digits, the date as yymmdd, the time as hhmmss and the table version filled
    // with blanks to 10 characters: 34 characters in all.
    const QByteArray common = "000000001234" "260309" "140507" "0001      ";

    // The three digits after GCR are the length of what follows: 2 + 2 + 34 + 2 + 1 = 41, and two
    // application ids of four characters raise it to 49. A list of applications replaces the
    // payment type, which is then sent as 00 with the count 02 before the ids. Debit and voucher
    // share the code 02.
    const struct
    {
        PaymentType::CODE type;
        QStringList applications;
        bool contactless;
        QByteArray bytes;
    } cases[] = {
        {PaymentType::CREDIT, {}, true, "GCR041" "00" "01" + common + "00" "1"},
        {PaymentType::DEBIT, {}, true, "GCR041" "00" "02" + common + "00" "1"},
        {PaymentType::VOUCHER, {}, false, "GCR041" "00" "02" + common + "00" "0"},
        {PaymentType::ASK_USER, {}, true, "GCR041" "00" "99" + common + "00" "1"},
        {PaymentType::CREDIT, {QStringLiteral("0102"), QStringLiteral("0304")}, true,
         "GCR049" "00" "00" + common + "02" "01020304" "1"},
    };
    // One request object serves all cases, so each of the three varying fields has to be set on
    // every pass.
    for (const auto &c : cases) {
        request.paymentType = c.type;
        request.applicationIds = c.applications;
        request.contactless = c.contactless;
        EXPECT_EQ(request.toRawRequest(false), c.bytes) << c.bytes.constData();
    }
}

TEST(AbecsGetCard, TlvFormCarriesTheReadParameters)
{
    GetCardRequest request;
    request.amount = 1234;
    request.currencyCode = 986;
    request.paymentType = PaymentType::CREDIT;

    // The tagged form takes its time from the clock, so the expected value is not known in
    // advance; the two readings enclose the moment of rendering.
    const QDateTime before = QDateTime::currentDateTime();
    const QByteArray bytes = request.toRawRequest(true);
    const QDateTime after = QDateTime::currentDateTime();

    // Date and time are those of the rendering.
    TLVCommand parsed;
    parsed.parse(bytes, true, false);
    const QByteArray date = parsed.getTag(AbecsTag(0x0015)).first();
    const QByteArray time = parsed.getTag(AbecsTag(0x0016)).first();
    // The wire carries a two-digit year, so the century is put in front before parsing.
    const QDateTime sent(QDate::fromString(QString::fromLatin1("20" + date), QStringLiteral("yyyyMMdd")),
                         QTime::fromString(QString::fromLatin1(time), QStringLiteral("HHmmss")));
    // The sent time has whole seconds. If `before` were 10:00:00.700, a correct 10:00:00 would
    // seem too early, so its milliseconds are taken off first.
    EXPECT_GE(sent, before.addMSecs(-before.time().msec()));
    EXPECT_LE(sent, after);

    // Date and time were checked above and are reused here, which lets the whole message be
    // compared, including the order of its items. Without application ids there is no item 0x0012.
    EXPECT_EQ(bytes, tlvCommand("GCX", {item(0x0011, "01"), item(0x0013, "000000001234"), item(0x0015, date),
                                        item(0x0016, time), item(0x0017, "10000"), item(0x0022, "986")}));
}

TEST(AbecsGetCard, TlvFormApplicationAndCurrencyChoices)
{
    // {{}} is a list holding one empty value, not an empty list; that is what getTag is expected
    // to return for an item without a value. Unlike the fixed form, ASK_USER sends no type here
    // instead of 99. Currency 32 is filled up to "032" and -1 leaves the currency out, while
    // contactless sets the first digit of 0x0017.
    const struct
    {
        PaymentType::CODE type;
        QStringList applications;
        int currency;
        bool contactless;
        QList<QByteArray> t0011, t0012, t0022, t0017;
    } cases[] = {
        {PaymentType::ASK_USER, {}, -1, true, {{}}, {{}}, {{}}, {"10000"}},
        {PaymentType::DEBIT, {}, 32, false, {"02"}, {{}}, {"032"}, {"00000"}},
        {PaymentType::PIX, {}, 986, true, {"99"}, {{}}, {"986"}, {"10000"}},
        {PaymentType::CREDIT, {QStringLiteral("0102"), QStringLiteral("0304")}, -1, true, {{}}, {"01020304"},
         {{}}, {"10000"}},
    };
    for (const auto &c : cases) {
        GetCardRequest request;
        request.paymentType = c.type;
        request.applicationIds = c.applications;
        request.currencyCode = c.currency;
        request.contactless = c.contactless;
        TLVCommand parsed;
        // The request is parsed back rather than compared as bytes, because its date and time
        // change from run to run.
        parsed.parse(request.toRawRequest(true), true, false);
        EXPECT_EQ(parsed.commandId(), QStringLiteral("GCX"));
        EXPECT_EQ(parsed.getTag(AbecsTag(0x0011)), c.t0011);
        EXPECT_EQ(parsed.getTag(AbecsTag(0x0012)), c.t0012);
        EXPECT_EQ(parsed.getTag(AbecsTag(0x0022)), c.t0022);
        EXPECT_EQ(parsed.getTag(AbecsTag(0x0017)), c.t0017);
    }
}

TEST(AbecsGetCard, FixedChipReply)
{
    GetCardResponse card;
    // Card type 03 stands for a chip read. The expiry date 301231 is split into year 30 and month
    // 12.
    card.fromRawResponse(gcrReply("000", "03", "JOAO DA SILVA"));
    EXPECT_EQ(card.result.code, 0);
    EXPECT_EQ(card.entryType, EntryType::EMV);
    EXPECT_EQ(card.chipStatus, 1);
    EXPECT_EQ(card.pan, QStringLiteral("4761739001010010"));
    EXPECT_EQ(card.track1, QString::fromLatin1(kTrack1));
    EXPECT_EQ(card.track2, QString::fromLatin1(kTrack2));
    EXPECT_TRUE(card.track3.isEmpty());
    EXPECT_EQ(card.cardHolderName, QStringLiteral("JOAO DA SILVA"));
    EXPECT_EQ(card.expYear, QStringLiteral("30"));
    EXPECT_EQ(card.expMonth, QStringLiteral("12"));
    EXPECT_EQ(card.applicationLabel, QStringLiteral("VISA CREDITO"));
    EXPECT_EQ(card.issuerCountryCode, QStringLiteral("076"));
    EXPECT_EQ(card.panSequenceNumber, QStringLiteral("01"));
    EXPECT_EQ(card.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(card.acquirerRecords, (QMap<quint8, quint16>{{1, 5}}));
}

TEST(AbecsGetCard, FixedReplyIsOneBytePerCharacter)
{
    // "JOÃO" in Latin-1: one byte for the Ã. Decoding as UTF-8 would merge it with the next
    // byte and shift every field behind the name.
    GetCardResponse card;
    // The escape ends at the letter O, which is not a hex digit, so the name has four bytes. The
    // two checks after the name cover fields behind it, which would move if one byte were lost.
    card.fromRawResponse(gcrReply("000", "03", "JO\xC3O"));
    EXPECT_EQ(card.cardHolderName, QStringLiteral("JOÃO"));
    EXPECT_EQ(card.expYear, QStringLiteral("30"));
    EXPECT_EQ(card.issuerCountryCode, QStringLiteral("076"));
}

TEST(AbecsGetCard, FixedMagneticAndFailedReplies)
{
    GetCardResponse stripe;
    // Apart from the name this is the chip reply with card type 00, so its chip fields are still
    // filled. The checks show that the name, the acquirer record and the payment type are then
    // ignored, while the tracks are read.
    stripe.fromRawResponse(gcrReply("000", "00", "JOAO"));
    EXPECT_EQ(stripe.entryType, EntryType::MAGNETIC_STRIPE);
    EXPECT_EQ(stripe.track2, QString::fromLatin1(kTrack2));
    EXPECT_TRUE(stripe.cardHolderName.isEmpty());
    EXPECT_TRUE(stripe.acquirerRecords.isEmpty());
    EXPECT_EQ(stripe.paymentType, PaymentType::UNDEFINED);

    // The first case has a complete body behind status 070, which must not be read. The others end
    // inside the status or the name, carry the name of another command, or have a blank within the
    // status, which must not pass as a number.
    const struct
    {
        QByteArray raw;
        int status;
    } failures[] = {
        {gcrReply("070", "03", "JOAO"), 70},
        {"GCR013", 13},
        {"GCR0", -1},
        {"GC", -1},
        {gcrReply("000", "03", "JOAO").replace(0, 3, "CKE"), -1},
        {gcrReply("0 0", "03", "JOAO"), -1},
    };
    for (const auto &c : failures) {
        GetCardResponse card;
        card.fromRawResponse(c.raw);
        // Twelve bytes are enough to show the command, the status and the length without printing
        // the whole reply.
        EXPECT_EQ(card.result.code, c.status) << c.raw.left(12).constData();
        EXPECT_EQ(card.entryType, EntryType::NONE);
        EXPECT_TRUE(card.pan.isEmpty());
    }
}

TEST(AbecsGetCard, TlvChipReply)
{
    // Item 0x8051 holds groups of six digits: acquirer, record and type. "010203020401" is
    // therefore record 2 of acquirer 1 with type 03, then record 4 of acquirer 2 with type 01. The
    // label literal is split after \xC9 because the D that follows is a hex digit and would be
    // taken into the escape.
    const QByteArray raw = tlvReply("GCX", "000",
                                    {item(0x804F, "03"), item(0x8050, "2"), item(0x8051, "010203020401"),
                                     item(0x8052, "4761739001010010"), item(0x8053, "01"),
                                     item(0x8055, "  JOAO DA SILVA  "), item(0x805B, "CR\xC9" "DITO"),
                                     item(0x805C, "076"), item(0x805D, "301231")});
    GetCardResponse card;
    card.fromRawResponse(raw);
    EXPECT_EQ(card.result.code, 0);
    EXPECT_EQ(card.entryType, EntryType::EMV);
    EXPECT_EQ(card.chipStatus, 2);
    EXPECT_EQ(card.pan, QStringLiteral("4761739001010010"));
    EXPECT_EQ(card.panSequenceNumber, QStringLiteral("01"));
    EXPECT_EQ(card.cardHolderName, QStringLiteral("JOAO DA SILVA"));
    EXPECT_EQ(card.applicationLabel, QStringLiteral("CRÉDITO"));
    EXPECT_EQ(card.issuerCountryCode, QStringLiteral("076"));
    EXPECT_EQ(card.expYear, QStringLiteral("30"));
    EXPECT_EQ(card.expMonth, QStringLiteral("12"));
    EXPECT_EQ(card.acquirerRecords, (QMap<quint8, quint16>{{1, 2}, {2, 4}}));
    EXPECT_EQ(card.paymentType, PaymentType::CREDIT); // the last group's type
    EXPECT_TRUE(card.track2.isEmpty());               // tracks come with GTK
}

TEST(AbecsGetCard, TlvMagneticAndFailedReplies)
{
    GetCardResponse stripe;
    // The name is sent on purpose: for a stripe read it must be dropped, as in the fixed form,
    // while the number is kept.
    stripe.fromRawResponse(tlvReply("GCX", "000", {item(0x804F, "00"), item(0x8050, "0"),
                                                   item(0x8052, "4761739001010010"), item(0x8055, "JOAO")}));
    EXPECT_EQ(stripe.entryType, EntryType::MAGNETIC_STRIPE);
    EXPECT_EQ(stripe.pan, QStringLiteral("4761739001010010"));
    EXPECT_TRUE(stripe.cardHolderName.isEmpty());
    EXPECT_EQ(stripe.paymentType, PaymentType::UNDEFINED);

    for (const QByteArray &raw : {tlvReply("GCX", "070", {item(0x804F, "03")}), QByteArray("GCX0")}) {
        GetCardResponse card;
        card.fromRawResponse(raw);
        // Tells the two replies apart by size: "GCX0" has four bytes and ends inside the status,
        // so it gives -1, and the longer one passes on its 070.
        EXPECT_EQ(card.result.code, raw.size() > 4 ? 70 : -1);
        EXPECT_EQ(card.entryType, EntryType::NONE);
    }
}

TEST(AbecsGetTrack, RequestAndReply)
{
    // The command is expected in tagged form even though false is passed.
    EXPECT_EQ(GetTrackRequest().toRawRequest(false), tlvCommand("GTK", {item(0x0007, "0111")}));

    GetTrackResponse tracks;
    // Track 1 is sent as text, tracks 2 and 3 as packed digits, two to a byte. In track 2 the
    // digit D becomes the separator and the closing F is dropped, so 1234D56F gives "1234=56".
    // Track 3 is just written out as lower-case hex, so its A and B remain.
    tracks.fromRawResponse(tlvReply("GTK", "000", {item(0x8044, "B4761^JOAO^3012"),
                                                   item(0x8045, QByteArray::fromHex("1234D56F")),
                                                   item(0x8046, QByteArray::fromHex("0199AB"))}));
    EXPECT_EQ(tracks.result.code, 0);
    EXPECT_EQ(tracks.track1, QStringLiteral("B4761^JOAO^3012"));
    EXPECT_EQ(tracks.track2, QStringLiteral("1234=56"));
    EXPECT_EQ(tracks.track3, QStringLiteral("0199ab"));

    // The last case has a good status and a track but the name of another command, so nothing may
    // be taken from it. "GTK" alone has no status and counts as unreadable.
    const struct
    {
        QByteArray raw;
        int status;
    } failures[] = {
        {tlvReply("GTK", "041", {}), 41},
        {"GTK013", 13},
        {"GTK", -1},
        {tlvReply("GCX", "000", {item(0x8045, QByteArray::fromHex("12"))}), -1},
    };
    for (const auto &c : failures) {
        GetTrackResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_TRUE(response.track1.isEmpty());
        EXPECT_TRUE(response.track2.isEmpty());
    }
}
