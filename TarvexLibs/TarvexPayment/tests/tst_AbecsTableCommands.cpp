/*
 * Checks the table-load commands and the two record types they carry, AID and CAPK. An AID record
 * is built from a TMS entry or parsed from text, a CAPK record from text only, and serialize()
 * renders either as one line of fixed-width fields. The tests compare that line with a reference
 * record, often by character offset, so a changed field width moves every later offset. Values
 * that do not fit their field are refused with an exception whose code is -1996.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CapkTableRecord.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TableLoadCommands.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvex;

namespace {

// The entry most AID tests start from, each changing a field or two. The AID has spaces around it
// to show that they are trimmed before the field is filled, and its length 7 counts bytes, that is
// 14 hex digits.
TmsDataContracts::Aid visaCredit()
{
    TmsDataContracts::Aid aid;
    aid.t1_AIDLEN = 7;
    aid.t1_AID = QStringLiteral(" A0000000031010 ");
    aid.t1_APPTYPE = QStringLiteral("01");
    aid.t1_APPVER1 = QStringLiteral("008C");
    aid.t1_APPVER2 = QStringLiteral("0096");
    aid.t1_APPVER3 = QStringLiteral("0002");
    aid.t1_TRMCNTRY = QStringLiteral("076");
    aid.t1_TRNCURR = QStringLiteral("986");
    aid.t1_TRNCRREXP = QStringLiteral("2");
    aid.t1_MERCHID = QStringLiteral("123456789012345");
    aid.t1_MCC = QStringLiteral("5999");
    aid.t1_TRMID = QStringLiteral("TERM0001");
    aid.t1_TRMCAPAB = QStringLiteral("E0F0C8");
    aid.t1_ADDTRMCP = QStringLiteral("6000F0A001");
    aid.t1_TRMTYP = QStringLiteral("22");
    aid.t1_TACDEF = QStringLiteral("DC4000A800");
    aid.t1_TACDEN = QStringLiteral("0010000000");
    aid.t1_TACONL = QStringLiteral("DC4004F800");
    aid.t1_FLRLIMIT = QStringLiteral("00000000");
    aid.t1_TCC = QStringLiteral("R");
    aid.t1_TDOLDEF = QStringLiteral("9F0206");
    aid.t1_DDOLDEF = QStringLiteral("9F3704");
    aid.t1_CTLSZEROAM = QStringLiteral("0");
    aid.t1_CTLSMODE = QStringLiteral("3");
    aid.t1_CTLSTRNLIM = QStringLiteral("0001D4C0");
    aid.t1_CTLSFLRLIM = QStringLiteral("00000000");
    aid.t1_CTLSCVMLIM = QStringLiteral("00001388");
    aid.t1_CTLSAPPVER = QStringLiteral("0002");
    aid.t1_CTLSTACDEF = QStringLiteral("DC4000A800");
    aid.t1_CTLSTACDEN = QStringLiteral("0010000000");
    aid.t1_CTLSTACONL = QStringLiteral("DC4004F800");
    aid.t1_CTLSTRMCP = QStringLiteral("E0E8C8");
    aid.t1_MOBCVM = QStringLiteral("1");
    aid.t1_CTLSADDTC = QStringLiteral("6000F0A001");
    aid.t1_CTLSMBTLIM = QStringLiteral("00002710");
    aid.t1_CTLSISSSCR = QStringLiteral("0");
    return aid;
}

// The 340 characters of the record above for acquirer 3, record 7, field by field.
const QByteArray kFullAidRecord = QByteArray("340" "1" "03" "07")
    + "07" "A0000000031010" + QByteArray(18, '0') + "01" + QByteArray(16, ' ') + "03"
    + "008C" "0096" "0002" "076" "986" "2" "123456789012345" "5999" "TERM0001" "E0F0C8" "6000F0A001" "22"
    + "DC4000A800" "0010000000" "DC4004F800" "00000000" "R"
    + "0" "3" "0001D4C0" "00000000" "00001388" "0002" "0"
    + QByteArray(34, '0') + "9F0206" + QByteArray(34, '0') + "9F3704" + "Y1Z1Y3Z3"
    + "DC4000A800" "0010000000" "DC4004F800" "E0E8C8" "1" "6000F0A001" "00002710" "0";

// The defaults 3 and 7 are the indexes in kFullAidRecord. They are set on the record and not in
// the TMS entry, so they have to be assigned before rendering.
QByteArray serialized(const TmsDataContracts::Aid &aid, quint8 acquirer = 3, quint16 record = 7)
{
    AidTableRecord table(aid);
    table.acquirerIndex = acquirer;
    table.recordIndex = record;
    return table.serialize();
}

// Runs the call and returns the code of the exception it threw, or 0 when it rendered. An
// exception of another type passes through and fails the test.
int refusalCode(const std::function<void()> &render)
{
    try {
        render();
    } catch (const Exception &error) {
        return error.code;
    }
    return 0;
}

// 15 * 32 + 16 = 496 hex digits, the 248 bytes stated in front of it in kCapk. It has to stay
// above kCapk, as globals in one file are initialised in the order they are defined.
const QByteArray kModulus = QByteArray("C696034213D7D8546984579D1D0F0EA5").repeated(15) + "519CDD3C4C47AF4E";
// The widths add up to 611: 29 characters up to the exponent, 3 for the modulus length, 496 for
// the modulus, then 1 + 40 + 42.
const QByteArray kCapk = QByteArray("611" "2" "03" "01" "A000000003" "09" "00" "3" "010001")
    + "248" + kModulus + "1" + "1FF80A40173F52D7D27E0F26A146A1C8CCB29046" + QByteArray(42, '0');

} // namespace

TEST(AbecsTableLoad, Requests)
{
    TableLoadInitRequest init;
    init.tableVersion = QStringLiteral("0000000000");
    // Length 012 is two digits of acquirer, 00 when not set, and ten characters of version; a
    // shorter version is filled with spaces.
    EXPECT_EQ(init.toRawRequest(false), "TLI01200" "0000000000");
    init.acquirerIndex = 2;
    init.tableVersion = QStringLiteral("V1");
    EXPECT_EQ(init.toRawRequest(true), "TLI01202" "V1        ");

    GetTableVersionRequest version;
    version.acquirerIndex = 5;
    EXPECT_EQ(version.toRawRequest(false), "GTS00205");

    EXPECT_EQ(TableLoadEndRequest().toRawRequest(false), "TLE");

    TableLoadRecRequest record;
    record.record = QString::fromLatin1(kFullAidRecord);
    // The two digits 01 in front of the record count towards the length, so 340 gives 342 and the
    // 611 of a CAPK record gives 613.
    EXPECT_EQ(record.toRawRequest(false), "TLR342" "01" + kFullAidRecord);
    record.record = QString::fromLatin1(kCapk);
    EXPECT_EQ(record.toRawRequest(false), "TLR613" "01" + kCapk);
}

// Every reply is given to all three load parsers; only the one with the matching id may accept it,
// except for the error form, which all of them take.
TEST(AbecsTableLoad, Replies)
{
    const struct
    {
        QByteArray raw;
        int init, record, end;
    } cases[] = {
        {"TLI000", 0, -1, -1},  {"TLI021", 21, -1, -1}, {"TLR000", -1, 0, -1}, {"TLR020", -1, 20, -1},
        {"TLE000", -1, -1, 0},  {"ERR011", 11, 11, 11}, {"TLI", -1, -1, -1},   {"TLE0", -1, -1, -1},
        {"TLR00x", -1, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TableLoadInitResponse().fromRawResponse(c.raw).result.code, c.init) << c.raw.constData();
        EXPECT_EQ(TableLoadRecResponse().fromRawResponse(c.raw).result.code, c.record) << c.raw.constData();
        EXPECT_EQ(TableLoadEndResponse().fromRawResponse(c.raw).result.code, c.end) << c.raw.constData();
    }

    GetTableVersionResponse version;
    // The version comes back without the spaces that fill it to ten characters.
    version.fromRawResponse("GTS000010" "12345     ");
    EXPECT_EQ(version.result.code, 0);
    EXPECT_EQ(version.tableVersion, QStringLiteral("12345"));
    EXPECT_EQ(GetTableVersionResponse().fromRawResponse("GTS").result.code, -1);
    EXPECT_EQ(GetTableVersionResponse().fromRawResponse("TLI000010" "12345").result.code, -1);
}

TEST(AbecsAidRecord, FullRecordHas44Fields)
{
    AidTableRecord table(visaCredit());
    EXPECT_EQ(table.fields().size(), 44);
    table.acquirerIndex = 3;
    table.recordIndex = 7;
    const QByteArray record = table.serialize();
    EXPECT_EQ(record.size(), 340);
    EXPECT_EQ(record, kFullAidRecord);
    EXPECT_EQ(table.TAB_LEN(), QStringLiteral("340")); // completed fields stay set
    EXPECT_EQ(table.T1_AID(), QStringLiteral("A0000000031010") + QString(18, u'0'));
}

// The type field starts at offset 42, after 3 + 1 + 2 + 2 + 2 + 32 characters. Type 11 is sent as
// 01 like type 01 itself, but in the short record; the first three digits must always state the
// length really sent. An empty type becomes 99.
TEST(AbecsAidRecord, ApplicationTypeAndContactlessGroup)
{
    const struct
    {
        QString type;
        QByteArray field;
        int length;
    } cases[] = {
        {QStringLiteral("11"), "01", 314}, // no contactless group: the short record
        {QStringLiteral("01"), "01", 340},
        {QStringLiteral("12"), "02", 340},
        {QStringLiteral("02"), "02", 340},
        {QStringLiteral("03"), "02", 340},
        {QStringLiteral("07"), "02", 340},
        {QString(), "99", 340},
    };
    for (const auto &c : cases) {
        TmsDataContracts::Aid aid = visaCredit();
        aid.t1_APPTYPE = c.type;
        const QByteArray record = serialized(aid);
        EXPECT_EQ(record.size(), c.length) << c.type.toStdString();
        EXPECT_EQ(record.left(3), QByteArray::number(c.length)) << c.type.toStdString();
        EXPECT_EQ(record.mid(42, 2), c.field) << c.type.toStdString();
    }

    // The first 165 characters are unchanged. The two one-character fields become spaces, the
    // three limits and the version 3 * 8 + 4 = 28 zeros, and the single 0 after them is T1_RUF1.
    // The next 88 characters are copied, 40 + 40 + 8, and three empty ten-digit fields end the
    // record: 165 + 2 + 28 + 1 + 88 + 30 = 314.
    TmsDataContracts::Aid contactFree = visaCredit();
    contactFree.t1_APPTYPE = QStringLiteral("11");
    // Fields 1 to 26 as before, the contactless group empty, the record cut after field 39.
    QByteArray expected = kFullAidRecord.left(165) + "  " + QByteArray(28, '0') + "0" + kFullAidRecord.mid(196, 88)
                        + QByteArray(30, '0');
    expected.replace(0, 3, "314");
    EXPECT_EQ(serialized(contactFree), expected);
}

// The limit is at offset 331, with eight digits and one last field behind it. A value that is
// empty, zero or not decimal is replaced by the contactless transaction limit of the entry,
// 0001D4C0; a short one such as 1 is filled with zeros on the left.
TEST(AbecsAidRecord, MobileLimitFallsBackToTheTransactionLimit)
{
    const struct
    {
        QString mobileLimit;
        QByteArray sent;
    } cases[] = {
        {QStringLiteral("00002710"), "00002710"},
        {QStringLiteral("1"), "00000001"},
        {QStringLiteral("00000000"), "0001D4C0"},
        {QStringLiteral("0000A000"), "0001D4C0"}, // a hex letter is no decimal number
        {QString(), "0001D4C0"},
    };
    for (const auto &c : cases) {
        TmsDataContracts::Aid aid = visaCredit();
        aid.t1_CTLSMBTLIM = c.mobileLimit;
        EXPECT_EQ(serialized(aid).mid(331, 8), c.sent) << c.mobileLimit.toStdString();
    }
}

TEST(AbecsAidRecord, PresetsIndexesAndParsing)
{
    // A new record already holds its constant fields, while those that depend on the application
    // are empty.
    AidTableRecord empty;
    EXPECT_EQ(empty.TAB_ID(), QStringLiteral("1"));
    EXPECT_EQ(empty.T1_ICCSTD(), QStringLiteral("03"));
    EXPECT_EQ(empty.T1_RUF1(), QStringLiteral("0"));
    EXPECT_EQ(empty.T1_ARCOFFLN(), QStringLiteral("Y1Z1Y3Z3"));
    EXPECT_TRUE(empty.T1_DEFLABEL().isEmpty());
    EXPECT_TRUE(empty.T1_AID().isEmpty());

    // 12 and 99 fill the two digits of each index completely, acquirer first.
    const QByteArray record = serialized(visaCredit(), 12, 99);
    EXPECT_EQ(record.mid(4, 4), "1299");

    // A record text parsed back renders the same text.
    AidTableRecord parsed;
    EXPECT_TRUE(parsed.parse(QString::fromLatin1(kFullAidRecord)));
    EXPECT_EQ(parsed.T1_MERCHID(), QStringLiteral("123456789012345"));
    parsed.acquirerIndex = 3;
    parsed.recordIndex = 7;
    EXPECT_EQ(parsed.serialize(), kFullAidRecord);
}

TEST(AbecsAidRecord, ValuesThatDoNotFitAreRefused)
{
    // Each value is one character too long for its field. A is text, H hex and N a number,
    // followed by the width. Cutting silently would send a wrong merchant or AID, so the whole
    // record is refused.
    const std::function<void(TmsDataContracts::Aid &)> oversized[] = {
        [](TmsDataContracts::Aid &aid) { aid.t1_MERCHID = QStringLiteral("1234567890123456"); }, // A15
        [](TmsDataContracts::Aid &aid) { aid.t1_TRMCAPAB = QStringLiteral("E0F0C80"); },         // H6
        [](TmsDataContracts::Aid &aid) { aid.t1_MCC = QStringLiteral("59990"); },                // N4
        [](TmsDataContracts::Aid &aid) { aid.t1_AID = QString(33, u'A'); },                      // A32
        [](TmsDataContracts::Aid &aid) { aid.t1_CTLSISSSCR = QStringLiteral("00"); },            // N1, field 44
    };
    for (const auto &change : oversized) {
        TmsDataContracts::Aid aid = visaCredit();
        change(aid);
        EXPECT_EQ(refusalCode([&] { serialized(aid); }), -1996);
    }
    // 100 fits the integer types of both indexes but not their two digits, so the refusal has to
    // come from rendering; 99 is the highest that passes.
    EXPECT_EQ(refusalCode([] { serialized(visaCredit(), 3, 100); }), -1996);
    EXPECT_EQ(refusalCode([] { serialized(visaCredit(), 100, 1); }), -1996);
    EXPECT_EQ(refusalCode([] { serialized(visaCredit(), 99, 99); }), 0);

    // A field the short record does not send is not checked.
    TmsDataContracts::Aid contactFree = visaCredit();
    contactFree.t1_APPTYPE = QStringLiteral("11");
    AidTableRecord table(contactFree);
    // Set on the finished table, so that the oversized value is there whatever the constructor
    // does with the contactless fields of type 11. The short record ends before field 44.
    table.setT1_CTLSISSSCR(QStringLiteral("00"));
    EXPECT_EQ(refusalCode([&] { table.serialize(); }), 0);
}

TEST(AbecsCapkRecord, FourteenFieldsFromTheRecordText)
{
    ASSERT_EQ(kCapk.size(), 611);
    CapkTableRecord capk;
    EXPECT_EQ(capk.fields().size(), 14);
    // The constant fields are there before any text has been parsed.
    EXPECT_EQ(capk.TAB_LEN(), QStringLiteral("611"));
    EXPECT_EQ(capk.TAB_ID(), QStringLiteral("2"));
    EXPECT_TRUE(capk.parse(QString::fromLatin1(kCapk)));
    EXPECT_EQ(capk.T2_RID(), QStringLiteral("A000000003"));
    EXPECT_EQ(capk.T2_EXP(), QStringLiteral("010001"));
    capk.setTAB_RECIDX(QStringLiteral("05"));
    QByteArray expected = kCapk;
    // The record index is at offset 6, after the length, the table id and the acquirer.
    expected.replace(6, 2, "05");
    EXPECT_EQ(capk.serialize(), expected);

    // A short exponent is left-justified and space-filled in its A field.
    QByteArray shortExponent = kCapk;
    // Offset 22 holds the exponent's byte count and its six characters. Here they become 1 and 03
    // with four spaces, which the getter drops and serialize() puts back.
    shortExponent.replace(22, 7, "1" "03    ");
    CapkTableRecord three;
    EXPECT_TRUE(three.parse(QString::fromLatin1(shortExponent)));
    EXPECT_EQ(three.T2_EXP(), QStringLiteral("03"));
    EXPECT_EQ(three.serialize(), shortExponent);
}

// One character too few, one too many and no text at all are refused by parse(). The index is set
// afterwards, so a missing index cannot be what makes serialize() refuse.
TEST(AbecsCapkRecord, WrongLengthOrOversizedIndexIsRefused)
{
    for (const QByteArray &text : {kCapk.left(610), kCapk + "0", QByteArray()}) {
        CapkTableRecord capk;
        EXPECT_FALSE(capk.parse(QString::fromLatin1(text)));
        capk.setTAB_RECIDX(QStringLiteral("01"));
        EXPECT_EQ(refusalCode([&] { capk.serialize(); }), -1996) << text.size();
    }
    CapkTableRecord capk;
    capk.parse(QString::fromLatin1(kCapk));
    // The text itself is valid here; only the index, three digits for a field of two, causes the
    // refusal.
    capk.setTAB_RECIDX(QStringLiteral("100"));
    EXPECT_EQ(refusalCode([&] { capk.serialize(); }), -1996);
}
