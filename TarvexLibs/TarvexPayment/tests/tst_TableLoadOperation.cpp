// The EMV table load: when a load is due (the clock is the test's), where the tables come from,
// which tables the PIN pad's keys keep, how the AID and CAPK records are numbered, and the load
// on the scripted PIN pad with its refusal.

#include "DeviceTestSupport.h"
#include "OperationTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/TableLoadOperation.h"
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CapkTableRecord.h"

#include <map>

using namespace tarvex;
using namespace optest;
using tarvex::test::PeerAction;

namespace {

using TmsDataContracts::AcquirerEmvTable;
using TmsDataContracts::Aid;
using TmsDataContracts::EmvTablesResponse;
using TmsDataContracts::Encryption;

// Exactly ten characters, the length on which versions are compared. The fixture gives it to the
// PIN pad and the canned tables are expected to carry it too, so both sides start out equal.
const QString kVersion = QStringLiteral("2406170001");
// The moment the operation takes as now. kNowText is the same moment in the form in which
// lastTableLoadDatetime is stored, so the two constants have to be changed together.
const QDateTime kNow(QDate(2026, 5, 10), QTime(12, 0, 0));
const QString kNowText = QStringLiteral("20260510120000");

Encryption pinKey(EncryptionKeyTypeEnum::CODE type, quint8 index)
{
    Encryption entry;
    entry.encryptionType = type;
    entry.keyIndex = index;
    entry.pin = true;
    return entry;
}

// Differs from pinKey() in the pin flag alone, which makes the entry one for data instead of for
// the PIN.
Encryption dataKey(EncryptionKeyTypeEnum::CODE type, quint8 index)
{
    Encryption entry = pinKey(type, index);
    entry.pin = false;
    return entry;
}

// The acquirer and its index are separate numbers: the simulator is acquirer 999 but has index 8
// in these tests. The index is what the records carry, the acquirer is what acquirersOf() reports.
AcquirerEmvTable table(AcquirerEnum::CODE acquirer, quint8 acquirerIndex, std::vector<Encryption> keys = {},
                       bool encryptPan = false)
{
    AcquirerEmvTable t;
    t.acquirer = acquirer;
    t.acquirerIndex = acquirerIndex;
    t.tableVersion = QStringLiteral("T%1").arg(int(acquirer));
    t.encryption = std::move(keys);
    t.acquirerRestrictions.encryptPan = encryptPan;
    return t;
}

// An AID of the canned tables under another identifier and contactless limits.
Aid aid(const QString &identifier, const QString &transactionLimit, const QString &floorLimit,
        const QString &contactlessMode = QStringLiteral("1"))
{
    // Starts from a complete canned AID so that the fields not set here still hold values a record
    // can be built from.
    Aid a = cannedTables().emvTables.front().aids.front();
    // The identifier is padded with zeros to 32 characters, while the length counts its real bytes
    // at two hex digits each: "A0000000031010" has 14 digits and gives 7. The length has to come
    // from the unpadded text.
    a.t1_AID = identifier.leftJustified(32, QLatin1Char('0'));
    a.t1_AIDLEN = int(identifier.size() / 2);
    a.t1_CTLSTRNLIM = transactionLimit;
    a.t1_CTLSFLRLIM = floorLimit;
    a.t1_CTLSMODE = contactlessMode;
    return a;
}

// Turns the acquirers into text in table order, so one comparison checks both which tables were
// kept and that their order did not change.
std::vector<QString> acquirersOf(const std::vector<AcquirerEmvTable> &tables)
{
    std::vector<QString> names;
    for (const AcquirerEmvTable &t : tables)
        names.push_back(QString::number(int(t.acquirer)));
    return names;
}

// A record text read back into its fields.
std::unique_ptr<AidTableRecord> readAid(const QString &text)
{
    auto record = std::make_unique<AidTableRecord>();
    record->parse(text);
    return record;
}

using Records = std::set<std::pair<quint8, quint16>>;

class TableLoadTest : public OperationTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp() returns from that function alone; the macro makes it
        // end this one as well.
        ASSERT_NO_FATAL_FAILURE(OperationTest::SetUp());
        device.tableVersion = kVersion;
    }

    // Runs a load; the code of the Exception it threw, 0 on success.
    int run(ITms *client, EmvTablesResponse *result = nullptr)
    {
        // Every run gets a unit of work and an operation of its own, so what one run hands to the
        // next has to pass through the stored configuration. A null client is allowed and stands
        // for a terminal without the service.
        UnitOfWork unitOfWork;
        TableLoadOperation operation(device, unitOfWork, client);
        operation.setClock([] { return kNow; });
        return thrownCode([&] {
            // If process() throws, the assignment below is not reached and the caller's result
            // keeps its old content; the code returned tells the two cases apart.
            EmvTablesResponse tables = operation.process();
            if (result)
                *result = std::move(tables);
        }, &lastDescription);
    }

    // Builds the load request without loading anything, hence the null client. The tables are
    // passed by non-const reference because the record numbers are written back into their AIDs.
    TableLoadRequest build(EmvTablesResponse &tables)
    {
        UnitOfWork unitOfWork;
        return TableLoadOperation(device, unitOfWork, nullptr).createTableLoadRequest(tables);
    }

    RecordingDevice device;
    RecordingTms tms;
    QString lastDescription;
};

} // namespace

// Goes through the decision to ask the service and the decision to load the PIN pad, which are
// separate: several rows ask and do not load, and one loads without asking. Each row also fixes
// what is stored afterwards.
TEST_F(TableLoadTest, WhenToAskTheServiceAndWhenToLoadThePinPad)
{
    // Same and NoClient need no preparation in the switch below: Same keeps the default answer of
    // a new RecordingTms, and NoClient passes a null client to run().
    enum Service { NoClient, Same, Newer, Throws, Unsuccessful, NoTables };
    const struct Row
    {
        const char *name;
        bool forced;
        // A load is due from exactly one day on: with now at 20260510120000, 20260509120000 is due
        // and 20260509120001 is not. An empty or unreadable value counts as due.
        QString lastLoad;
        bool storedTables;
        // Another version makes a load due even an hour after the last one. Ten zeros are an
        // exception in the row without a client, where nothing is loaded.
        QString pinpadVersion;
        Service service;
        // Expected.
        bool asked;
        // Equal versions normally need no load, but it happens all the same when it is forced or
        // when the download failed and the stored tables are used.
        bool loaded;
        // A run that succeeds after a check moves the date to now even if nothing had to be
        // loaded. A failed run, or one where nothing was due, leaves it as it was.
        QString lastLoadAfter;
        // The flag is cleared by a successful forced run, but survives when the download failed,
        // even though the stored tables were loaded. The wish for new tables is thus not lost.
        bool forcedAfter;
        int error;
    } rows[] = {
        {"forced, versions equal, loaded an hour ago", true, "20260510110000", true, kVersion, Same, true, true,
         kNowText, false, 0},
        {"no date counts as a month ago", false, "", true, kVersion, Same, true, false, kNowText, false, 0},
        {"unreadable date", false, "yesterday", true, kVersion, Same, true, false, kNowText, false, 0},
        {"exactly one day old", false, "20260509120000", true, kVersion, Same, true, false, kNowText, false, 0},
        {"a second short of a day, versions equal", false, "20260509120001", true, kVersion, Same, false, false,
         "20260509120001", false, 0},
        {"an hour old, the PIN pad holds another version", false, "20260510110000", true, "2406160000", Same, true,
         true, kNowText, false, 0},
        {"newer tables at the service", false, "", true, kVersion, Newer, true, true, kNowText, false, 0},
        {"no client: the stored tables go into the PIN pad", false, "20260507000000", true, kVersion, NoClient, false,
         true, kNowText, false, 0},
        {"no client, the PIN pad reports zeros", false, "", true, "0000000000", NoClient, false, false, kNowText, false,
         0},
        {"download fails: stored tables", false, "", true, kVersion, Throws, true, true, kNowText, false, 0},
        {"forced, download fails: stays forced", true, "", true, kVersion, Throws, true, true, kNowText, true, 0},
        {"unsuccessful answer: stored tables", false, "", true, kVersion, Unsuccessful, true, true, kNowText, false, 0},
        {"download fails, nothing stored", false, "", false, kVersion, Throws, true, false, "", false, -1989},
        {"success without tables, nothing stored", false, "", false, kVersion, NoTables, true, false, "", false,
         -1989},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Database, service and device recordings are all renewed, because a date, a flag or a
        // recorded load from the previous row would change the decisions or the counts of this
        // one.
        useFreshDatabase();
        tms = RecordingTms();
        device.loads.clear();
        device.cleans = 0;
        device.shown.clear();
        device.tableVersion = row.pinpadVersion;
        if (row.forced)
            store(QStringLiteral("forceTableLoad"), QStringLiteral("true"));
        // An empty text in the row means that no date is stored at all, not that an empty one is.
        if (!row.lastLoad.isEmpty())
            store(QStringLiteral("lastTableLoadDatetime"), row.lastLoad);
        if (row.storedTables)
            store(QStringLiteral("emvTables"), jsonText(nlohmann::json(cannedTables())));
        // Raises the version from 2406170001 to 2406170002. The difference lies within the first
        // ten characters, so the comparison can see it.
        EmvTablesResponse newer = cannedTables();
        newer.emvTables.front().tableVersion = QStringLiteral("2406170002");
        switch (row.service) {
        case Newer:
            tms.tablesAnswer = newer;
            break;
        case Throws:
            tms.tablesUnreachable = true;
            break;
        // The answer carries newer tables along with success false. The checks on the stored
        // content then show that the flag decides, not the mere presence of tables.
        case Unsuccessful:
            tms.tablesAnswer = newer;
            tms.tablesAnswer->success = false;
            break;
        // The opposite case: success is true but there are no tables, which with nothing stored
        // has to end in the same error as a failed download.
        case NoTables:
            tms.tablesAnswer = EmvTablesResponse();
            tms.tablesAnswer->success = true;
            break;
        default:
            break;
        }
        // Read before the run, as the tables may be stored again during it. Where the row stores
        // none, this is the value the repository gives for an absent key.
        const QString storedBefore = [] {
            return UnitOfWork().configRepository()->value(QStringLiteral("emvTables"));
        }();

        EmvTablesResponse result;
        EXPECT_EQ(run(row.service == NoClient ? nullptr : &tms, &result), row.error) << lastDescription.toStdString();

        EXPECT_EQ(tms.calls.contains(QStringLiteral("getTables")), row.asked);
        EXPECT_EQ(device.loads.size(), row.loaded ? 1u : 0u);
        // One cleaning belongs to one load. A cleaning without a load would leave the PIN pad
        // without tables.
        EXPECT_EQ(device.cleans, row.loaded ? 1 : 0);
        EXPECT_EQ(stored(QStringLiteral("lastTableLoadDatetime")), row.lastLoadAfter);
        EXPECT_EQ(UnitOfWork().configRepository()->valueBool(QStringLiteral("forceTableLoad"), false), row.forcedAfter);
        const QString storedAfter = stored(QStringLiteral("emvTables"));
        if (row.service == Newer) {
            EXPECT_EQ(result.getTableVersion(), QStringLiteral("2406170002"));
            EXPECT_TRUE(storedAfter.contains(QStringLiteral("2406170002")));
        } else {
            // Kept as it was (or stored again with the same content).
            EXPECT_EQ(storedAfter, storedBefore);
        }
        if (row.error == -1989)
            EXPECT_TRUE(device.shown.contains(QStringLiteral("FALHA NA CARGA DE TABELAS")));
        if (row.loaded) {
            EXPECT_EQ(device.loads.front().tableVersion, row.service == Newer ? QStringLiteral("2406170002") : kVersion);
            // The text for loading has to be the last one shown, which means that no later step of
            // the run replaces it on the display.
            EXPECT_EQ(device.shown.last(), QStringLiteral("CARREGANDO TABELAS..."));
        }
        if (row.error == 0)
            EXPECT_EQ(result.emvTables.size(), 1u);
    }
}

// Two runs with one stored version of 14 characters: the first shows that the comparison cuts it,
// the second that the request to the service does not.
TEST_F(TableLoadTest, ServiceIsAskedWithTheTerminalAndTheUncutStoredVersion)
{
    EmvTablesResponse stored = cannedTables();
    stored.emvTables.front().tableVersion = QStringLiteral("24061700019999");
    store(QStringLiteral("emvTables"), jsonText(nlohmann::json(stored)));

    // Versions are compared on their first ten characters: an hour after a load nothing is asked.
    store(QStringLiteral("lastTableLoadDatetime"), QStringLiteral("20260510110000"));
    EXPECT_EQ(run(&tms), 0) << lastDescription.toStdString();
    EXPECT_TRUE(tms.calls.isEmpty());
    EXPECT_TRUE(device.loads.empty());

    // An old date and the force flag together make the second run ask the service, and the flag is
    // passed on to it as forceDownload.
    store(QStringLiteral("lastTableLoadDatetime"), QStringLiteral("20260501000000"));
    store(QStringLiteral("forceTableLoad"), QStringLiteral("true"));
    EXPECT_EQ(run(&tms), 0) << lastDescription.toStdString();
    ASSERT_EQ(tms.tablesRequests.size(), 1u);
    const TmsDataContracts::EmvTablesRequest &request = tms.tablesRequests.front();
    const GetTerminalInfoResponse info = device.getTerminalInfo();
    EXPECT_EQ(request.terminalTableVersion, QStringLiteral("24061700019999"));
    EXPECT_EQ(request.terminalModel, info.model);
    EXPECT_EQ(request.terminalSerialNumber, info.serialNumber);
    EXPECT_EQ(request.terminalManufacturer, info.manufacturerName);
    EXPECT_EQ(request.tefVersion, QStringLiteral("1.5.10"));
    EXPECT_EQ(request.source, DeviceType::Simulated);
    EXPECT_TRUE(request.forceDownload);
    // The shown texts, in order.
    EXPECT_EQ(device.shown, (QStringList{"VERIFICANDO TABELAS...", "VERIFICANDO TABELAS...", "BAIXANDO TABELAS...",
                                         "CARREGANDO TABELAS..."}));
}

// Checks the filter on its own. A table stays when the PIN pad holds its PIN key with both the
// same type and the same index; the simulator's stays without any PIN key. A table that encrypts
// the card number needs its data key as well.
TEST_F(TableLoadTest, TablesAreKeptOnlyWhenThePinPadHoldsTheirKeys)
{
    using Type = EncryptionKeyTypeEnum;
    const struct
    {
        const char *name;
        std::vector<AcquirerEmvTable> tables;
        GetTerminalInfoResponse::KeyMap pinKeys;
        GetTerminalInfoResponse::KeyMap dataKeys;
        // Acquirer numbers as acquirersOf() writes them. In the first case PAGSEGURO is dropped
        // because index 19 is not among the PIN pad's keys, which leaves 3, 999 and 7 in their old
        // order.
        std::vector<QString> kept;
        // An error is expected just where no table remains: -1988 when no PIN key fits, -1944 when
        // the data key is what was lacking. If another table stays, as with the simulator's next
        // to STONE's, the dropped one causes no error.
        int error;
    } cases[] = {
        {"served tables and the simulator's stay, in order",
         {table(AcquirerEnum::STONE, 3, {pinKey(Type::MKWK_TDES, 16)}),
          table(AcquirerEnum::PAGSEGURO, 4, {pinKey(Type::MKWK_TDES, 19)}), table(AcquirerEnum::SIMULATOR, 8),
          table(AcquirerEnum::VEVUVOZI, 5, {pinKey(Type::DUKPT_TDES, 20)})},
         {{Type::MKWK_TDES, 16}, {Type::DUKPT_TDES, 20}},
         {},
         {"3", "999", "7"},
         0},
        {"key index under another key type", {table(AcquirerEnum::STONE, 3, {pinKey(Type::DUKPT_TDES, 16)})},
         {{Type::MKWK_TDES, 16}}, {}, {}, -1988},
        {"a data key does not serve a PIN entry", {table(AcquirerEnum::STONE, 3, {pinKey(Type::MKWK_TDES, 16)})}, {},
         {{Type::MKWK_TDES, 16}}, {}, -1988},
        {"no tables at all", {}, {{Type::MKWK_TDES, 16}}, {}, {}, -1988},
        {"card number encrypted without a data key",
         {table(AcquirerEnum::STONE, 3, {pinKey(Type::MKWK_TDES, 16), dataKey(Type::MKWK_TDES, 8)}, true)},
         {{Type::MKWK_TDES, 16}}, {}, {}, -1944},
        {"card number encrypted with its data key",
         {table(AcquirerEnum::STONE, 3, {pinKey(Type::MKWK_TDES, 16), dataKey(Type::MKWK_TDES, 8)}, true)},
         {{Type::MKWK_TDES, 16}}, {{Type::MKWK_TDES, 8}}, {"3"}, 0},
        {"the simulator's table too needs its data key",
         {table(AcquirerEnum::SIMULATOR, 8, {}, true), table(AcquirerEnum::STONE, 3, {pinKey(Type::MKWK_TDES, 16)})},
         {{Type::MKWK_TDES, 16}}, {}, {"3"}, 0},
        {"only the simulator's, encrypting without a data key", {table(AcquirerEnum::SIMULATOR, 8, {}, true)}, {}, {},
         {}, -1944},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The filter removes tables in place, so it works on a copy of the constant case.
        std::vector<AcquirerEmvTable> tables = c.tables;
        GetTerminalInfoResponse info;
        info.pinEncryptionKeys = c.pinKeys;
        info.dataEncryptionKeys = c.dataKeys;
        UnitOfWork unitOfWork;
        const TableLoadOperation operation(device, unitOfWork, nullptr);
        EXPECT_EQ(thrownCode([&] { operation.filterTablesByPinpadKeys(tables, info); }), c.error);
        // After an error the content of the list is not compared; the cases fix just the code.
        if (c.error == 0)
            EXPECT_EQ(acquirersOf(tables), c.kept);
    }
}

// AIDs with one identifier under one acquirer form a group, even across tables. The test checks
// the order of the records, their numbers, the limits shared within a group and the numbers
// written back to the AIDs.
TEST_F(TableLoadTest, AidRecordsAreGroupedOrderedAndNumberedPerAcquirer)
{
    // Two tables of one acquirer and one of another; X and Y are each held twice.
    EmvTablesResponse tables;
    tables.emvTables = {table(AcquirerEnum::STONE, 3), table(AcquirerEnum::STONE, 3), table(AcquirerEnum::SIMULATOR, 8)};
    // The limits are chosen so that the winner is visible. In the first group 5000 beats 1000, so
    // both records take floor limit 500. In the second, "0000ZZZZ" is no number and loses to 200,
    // so both take 400.
    tables.emvTables[0].aids = {aid("A0000000031010", "00001000", "00000100"), aid("A0000000041010", "0000ZZZZ", "00000300"),
                                aid("A0000000031010", "00005000", "00000500")};
    tables.emvTables[1].aids = {aid("A0000000041010", "00000200", "00000400")};
    tables.emvTables[2].aids = {aid("A0000001", "00000000", "00000900")};

    // Both passes use the same tables, so the second starts with the numbers of the first. Its
    // expectations hold just if a build replaces an AID's tableRecords instead of adding to them.
    for (const bool tlv : {false, true}) {
        SCOPED_TRACE(tlv ? "TLV PIN pad" : "fixed-form PIN pad");
        device.terminalInfo().tlvSupported = tlv;
        const TableLoadRequest load = build(tables);

        // Keys in text order; within a key the AID grouped last first.
        const struct
        {
            QString aid;
            int acquirerIndex;
            // Counts per acquirer across its groups: acquirer index 3 runs from 01 to 04, and
            // index 8 begins at 01 again.
            QString recordIndex;
            QString floorLimit; // the contactless floor limit of the group's highest transaction limit
        } expected[] = {
            {"A0000000031010", 3, "01", "00000500"},
            {"A0000000031010", 3, "02", "00000500"},
            {"A0000000041010", 3, "03", "00000400"},
            {"A0000000041010", 3, "04", "00000400"},
            {"A0000001", 8, "01", "00000900"},
        };
        ASSERT_EQ(load.aidRecords.size(), 5);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const auto record = readAid(load.aidRecords[i]);
            // Compared by its beginning, because the record holds the identifier padded with
            // zeros.
            EXPECT_TRUE(record->T1_AID().startsWith(expected[i].aid));
            EXPECT_EQ(record->TAB_ACQ().toInt(), expected[i].acquirerIndex);
            EXPECT_EQ(record->TAB_RECIDX(), expected[i].recordIndex);
            EXPECT_EQ(record->T1_CTLSFLRLIM(), expected[i].floorLimit);
        }
        EXPECT_EQ(load.tableVersion, tables.getTableVersion());

        // The names follow the order of grouping: x1 and x2 come from the first table, y1 from the
        // first and y2 from the second. Records are written in reverse within a group, so x2 gets
        // number 1 and x1 number 2.
        const Aid &x1 = tables.emvTables[0].aids[0];
        const Aid &x2 = tables.emvTables[0].aids[2];
        const Aid &y1 = tables.emvTables[0].aids[1];
        const Aid &y2 = tables.emvTables[1].aids[0];
        if (tlv) {
            // With TLV support every AID lists precisely its own record, as a pair of acquirer
            // index and record number.
            EXPECT_EQ(x2.tableRecords, (Records{{3, 1}}));
            EXPECT_EQ(x1.tableRecords, (Records{{3, 2}}));
            EXPECT_EQ(y2.tableRecords, (Records{{3, 3}}));
            EXPECT_EQ(y1.tableRecords, (Records{{3, 4}}));
        } else {
            // A fixed-form PIN pad names the group, not the record: each AID lists all of it.
            EXPECT_EQ(x1.tableRecords, (Records{{3, 1}, {3, 2}}));
            EXPECT_EQ(x2.tableRecords, (Records{{3, 1}, {3, 2}}));
            EXPECT_EQ(y1.tableRecords, (Records{{3, 3}, {3, 4}}));
        }
        // A group of one gives the same result on both kinds of PIN pad.
        EXPECT_EQ(tables.emvTables[2].aids[0].tableRecords, (Records{{8, 1}}));
    }
}

// On models whose name contains PPC920 the first AID of contactless mode 3 or 4 lends its
// parameters to the records. The checks look at the first record, which shows whether it kept its
// own values or took those of another AID.
TEST_F(TableLoadTest, PinPadModelWithADefaultAidTakesItsParameters)
{
    const auto tablesWith = [](const QString &firstMode) {
        EmvTablesResponse tables;
        tables.emvTables = {table(AcquirerEnum::SIMULATOR, 8)};
        Aid first = aid("A0000000031010", "00001000", "00000100", firstMode);
        // The second AID qualifies in every case and has a terminal capability and a floor limit
        // of its own. E0B0C8 with 00000200 in the first record therefore means that its parameters
        // were taken.
        Aid second = aid("A0000000041010", "00002000", "00000200", QStringLiteral("3"));
        second.t1_TRMCAPAB = QStringLiteral("E0B0C8");
        second.t1_TDOLDEF = QStringLiteral("9F0206").leftJustified(40, QLatin1Char('0'));
        tables.emvTables[0].aids = {first, second};
        return tables;
    };
    const struct
    {
        const char *name;
        QString model;
        // With mode 1 the first AID is passed over and the second becomes the default. With mode 4
        // the first qualifies itself, so its record keeps E0F0C8 and 00000100 although the model
        // is a PPC920.
        QString firstMode;
        QString trmcapab; // of the first record
        QString floorLimit;
    } cases[] = {
        {"PPC920: every record takes the first AID of mode 3 or 4", "PPC920 v2", "1", "E0B0C8", "00000200"},
        {"PPC920, mode 4 comes first", "XPPC920", "4", "E0F0C8", "00000100"},
        {"other model", "PPC930", "1", "E0F0C8", "00000100"},
        {"model name is case-sensitive", "ppc920", "1", "E0F0C8", "00000100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        device.terminalInfo().model = c.model;
        EmvTablesResponse tables = tablesWith(c.firstMode);
        const TableLoadRequest load = build(tables);
        ASSERT_EQ(load.aidRecords.size(), 2);
        const auto first = readAid(load.aidRecords[0]);
        EXPECT_EQ(first->T1_TRMCAPAB(), c.trmcapab);
        EXPECT_EQ(first->T1_CTLSFLRLIM(), c.floorLimit);
    }

    // Without any AID of mode 3 or 4 a PPC920 is loaded like any other PIN pad.
    device.terminalInfo().model = QStringLiteral("PPC920");
    EmvTablesResponse plain = tablesWith(QStringLiteral("1"));
    plain.emvTables[0].aids[1].t1_CTLSMODE = QStringLiteral("2");
    UnitOfWork unitOfWork;
    EXPECT_EQ(TableLoadOperation(device, unitOfWork, nullptr).getPpc920DefaultAid(plain), nullptr);
    device.terminalInfo().model = QStringLiteral("PPC930");
    // The reference is built as a PPC930, where no default applies; the same tables built as a
    // PPC920 must then give identical records.
    const TableLoadRequest other = build(plain);
    device.terminalInfo().model = QStringLiteral("PPC920");
    EXPECT_EQ(build(plain).aidRecords, other.aidRecords);
}

// The count belongs to the acquirer and not to the table: the two STONE tables have the
// simulator's between them, yet the second continues at 03 while the simulator's own starts at 01.
TEST_F(TableLoadTest, CapkRecordsAreNumberedPerAcquirerFromTheirText)
{
    const QStringList capks = cannedTables().emvTables.front().capks;
    // Fatal, because the lines below take the first three keys by index.
    ASSERT_GE(capks.size(), 3);
    EmvTablesResponse tables;
    tables.emvTables = {table(AcquirerEnum::STONE, 3), table(AcquirerEnum::SIMULATOR, 8), table(AcquirerEnum::STONE, 3)};
    tables.emvTables[0].capks = {capks[0], capks[1]};
    tables.emvTables[1].capks = {capks[2]};
    // Repeats a key that the first table already has. It is expected as a record of its own, so
    // repeated keys are not merged.
    tables.emvTables[2].capks = {capks[1]};

    const TableLoadRequest load = build(tables);

    const QStringList sources{capks[0], capks[1], capks[2], capks[1]};
    const QStringList indexes{"01", "02", "01", "03"};
    ASSERT_EQ(load.capkRecords.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QString &record = load.capkRecords[i];
        ASSERT_EQ(record.size(), CapkTableRecord::kLength);
        // The record starts with its length in three digits and the table number in one: 611 and
        // 2. Acquirer and record number follow with two digits each, and the key's data begins at
        // position 8.
        EXPECT_EQ(record.left(4), QStringLiteral("6112"));      // TAB_LEN, TAB_ID
        EXPECT_EQ(record.mid(4, 2), sources[i].mid(4, 2));      // TAB_ACQ as the text has it
        EXPECT_EQ(record.mid(6, 2), indexes[i]);                // TAB_RECIDX
        EXPECT_EQ(record.mid(8), sources[i].mid(8));            // the key itself
    }
    EXPECT_TRUE(load.aidRecords.isEmpty());
}

// Runs the whole operation against a scripted PIN pad and reads the commands it received: TLI
// starts a load, TLR carries one record, TLE ends it.
TEST_F(TableLoadTest, OnThePinPadTheLoadIsStartRecordsEndAndARefusalIsReported)
{
    using namespace devicetest;
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "second record refused" : "accepted");
        // With nothing stored the load is due and the tables have to come from the service, so
        // both rounds start from the same state and cannot use each other's date or flag.
        useFreshDatabase();
        tms = RecordingTms();
        PinpadRig rig;
        rig.open();
        rig.peer.script("GIN", {PeerAction::reply(identityReply("000", "PPC930", "SN1234"))});
        rig.peer.script("GIN", {PeerAction::reply(fixedReply("GIN", "000", alpha("ACQ", 6) + "K123C456M78V90"
                                                                                + alpha("", 13) + "2.12  1"))});
        if (refused) {
            // The first record is accepted and the second answered with status 021, so the refusal
            // happens in the middle of a load that has already started.
            rig.peer.script("TLR", {PeerAction::reply("TLR000")});
            rig.peer.script("TLR", {PeerAction::reply("TLR021")});
        }

        UnitOfWork unitOfWork;
        TableLoadOperation operation(rig.device, unitOfWork, &tms);
        operation.setClock([] { return kNow; });
        QString description;
        const int error = thrownCode([&] { operation.process(); }, &description);
        rig.peer.sync();

        const QList<QByteArray> payloads = rig.payloads();
        QList<QByteArray> load; // from the start of the real load on
        qsizetype start = -1;
        // Searches backwards for the last TLI whose version is not ten zeros, since the erase also
        // starts with a TLI. The signed index is needed: the loop ends when i falls below 0.
        for (qsizetype i = payloads.size() - 1; i >= 0; --i) {
            if (payloads[i].startsWith("TLI") && !payloads[i].endsWith("0000000000")) {
                start = i;
                break;
            }
        }
        // Has to be fatal: without a start the calls to mid() below would work on a negative
        // position.
        ASSERT_GE(start, 0) << "no load was started";
        load = payloads.mid(start);
        // The three digits after the command give the length of what follows: 012 covers the two
        // characters "00" and the ten of the version.
        EXPECT_EQ(load.front(), QByteArray("TLI01200") + kVersion.toLatin1());
        // The erase before it: an empty load of version zero.
        EXPECT_EQ(payloads.mid(start - 2, 2), (QList<QByteArray>{"TLI01200" "0000000000", "TLE"}));

        if (!refused) {
            EXPECT_EQ(error, 0) << description.toStdString();
            const EmvTablesResponse canned = cannedTables();
            const qsizetype aids = qsizetype(canned.emvTables.front().aids.size());
            const qsizetype capks = canned.emvTables.front().capks.size();
            // One TLI, one TLR per record and one TLE; a record sent twice or left out changes the
            // sum.
            ASSERT_EQ(load.size(), 1 + aids + capks + 1);
            // "TLR", length, "01" (one record), the record: AID records (table 1), then CAPKs (table 2).
            for (qsizetype i = 1; i <= aids + capks; ++i) {
                SCOPED_TRACE(i);
                ASSERT_TRUE(load[i].startsWith("TLR"));
                EXPECT_EQ(load[i].mid(6, 2), QByteArray("01"));
                const QByteArray record = load[i].mid(8);
                // The length of the command includes the two digits of the record count, hence the
                // 2: a CAPK record of 611 characters is announced as 613. The record's own first
                // three digits count just itself.
                EXPECT_EQ(load[i].mid(3, 3).toInt(), record.size() + 2);
                EXPECT_EQ(record.at(3), i <= aids ? '1' : '2');
                EXPECT_EQ(record.left(3).toInt(), record.size());
            }
            EXPECT_EQ(load.back(), QByteArray("TLE"));
            EXPECT_EQ(stored(QStringLiteral("lastTableLoadDatetime")), kNowText);
            EXPECT_FALSE(UnitOfWork().configRepository()->valueBool(QStringLiteral("forceTableLoad"), false));
        } else {
            // The status of the refused record has to appear in the description, while the code is
            // the general one for a failed table load.
            EXPECT_EQ(error, -1989);
            EXPECT_TRUE(description.contains(QStringLiteral("status 21"))) << description.toStdString();
            // After the refusal neither another record nor the end command may follow, so the list
            // stops at the record that was refused.
            EXPECT_EQ(load.size(), 3) << "start and two records, no end";
            EXPECT_FALSE(load.contains("TLE"));
            // A refused load does not count as done: no date is stored, and the force flag is set
            // although this test did not store it, so the next run sees a load as due.
            EXPECT_TRUE(stored(QStringLiteral("lastTableLoadDatetime")).isEmpty());
            EXPECT_TRUE(UnitOfWork().configRepository()->valueBool(QStringLiteral("forceTableLoad"), false));
            // The download itself stays stored: the next run loads it without a new one.
            EXPECT_FALSE(stored(QStringLiteral("emvTables")).isEmpty());
        }
    }
}
