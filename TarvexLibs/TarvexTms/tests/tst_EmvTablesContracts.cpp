/*
 * Checks how an answer with EMV tables is read, cleaned up and written back as the stored copy. A
 * realistic document is read as a whole first; the later tests start from small documents made by
 * the support helpers and change one thing in them. Reading does more than copy: it drops repeated
 * CAPKs and AIDs, keeps the AIDs that match the products' payment types, sorts the key slots and
 * adjusts the pending resolution period. The stored copy has to give the same tables when read
 * again, so the writer is tested together with the reader.
 */
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include "ContractTestSupport.h"
#include "EmvTablesTestDocuments.h"

#include "TestSupport/LogCapture.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;
using tarvex::test::LogCapture;

namespace {

// Keeps the order of the slots, so comparing the result checks the sorting as well as which slots
// are present.
std::vector<int> keyIndexes(const AcquirerEmvTable &table)
{
    std::vector<int> indexes;
    for (const Encryption &slot : table.encryption)
        indexes.push_back(slot.keyIndex);
    return indexes;
}

// Keeps the order of the AIDs, so a comparison shows both which ones passed the filter and that
// they were not rearranged.
std::vector<QString> aidAppTypes(const AcquirerEmvTable &table)
{
    std::vector<QString> types;
    for (const Aid &aid : table.aids)
        types.push_back(aid.t1_APPTYPE);
    return types;
}

} // namespace

// ---- The realistic document --------------------------------------------------------------------

TEST(EmvTablesFixture, ReadsTheServicesAnswer)
{
    const auto answer = read<EmvTablesResponse>(loadDocument("emvTables.json"));
    EXPECT_TRUE(answer.success);
    EXPECT_FALSE(answer.traceKey.isEmpty());
    EXPECT_TRUE(answer.cardEncryptionKey.startsWith("-----BEGIN PUBLIC KEY-----"));
    // ASSERT rather than EXPECT, because front() and qrCodes[3] below need these sizes.
    ASSERT_EQ(answer.emvTables.size(), 1u);
    ASSERT_EQ(answer.qrCodes.size(), 4u);

    const AcquirerEmvTable &table = answer.emvTables.front();
    EXPECT_EQ(table.acquirer, AcquirerEnum::SIMULATOR);
    EXPECT_EQ(table.tableVersion, "2406170001");
    EXPECT_EQ(table.acquirerIndex, 8);
    EXPECT_EQ(table.aids.size(), 7u);
    EXPECT_EQ(table.products.size(), 7u);
    EXPECT_EQ(table.currencies.size(), 2u);
    EXPECT_EQ(table.receiptCustomMessages.size(), 2u);
    EXPECT_EQ(table.acquirerRestrictions.pendingResolutionDays, 2);
    // The Visa key delivered a second time under record 07 is kept once, where it came first.
    ASSERT_EQ(table.capks.size(), 6u);
    // Positions 0 and 3 are checked by their leading characters to show that dropping the repeated
    // key left the others in the order received.
    EXPECT_TRUE(table.capks[0].startsWith("61120801"));
    EXPECT_TRUE(table.capks[3].startsWith("61120804"));
    // Sorted by priority; the two slots of priority 1 keep the server's order.
    EXPECT_EQ(keyIndexes(table), (std::vector<int>{16, 17, 8}));
    // The confirmation is optional, so its presence is asserted before it is dereferenced in the
    // next check.
    ASSERT_TRUE(table.products[6].positiveConfirmation);
    EXPECT_EQ(table.products[6].positiveConfirmation->inputs.size(), 2u);
    EXPECT_EQ(answer.qrCodes[3].acquirer, AcquirerEnum::PICPAY);
}

TEST(EmvTablesFixture, StoredCopyReadsBackTheSameTables)
{
    const auto live = read<EmvTablesResponse>(loadDocument("emvTables.json"));
    const json stored = write(live);
    // The trace key belongs to the live answer and is not part of the stored copy; that is why the
    // comparisons below leave traceKey out.
    EXPECT_FALSE(stored.contains("traceKey"));
    // Dumping to text and parsing again follows the way of a real stored copy, so a value that did
    // not survive as JSON text would show up here.
    const auto reread = read<EmvTablesResponse>(json::parse(stored.dump()));

    // Everything but the AIDs' own tag list, which the writer leaves out, survives the stored copy.
    auto expected = live.emvTables;
    for (AcquirerEmvTable &table : expected) {
        for (Aid &aid : table.aids)
            aid.tarvexEmvTags.clear();
    }
    EXPECT_EQ(reread.emvTables, expected);
    EXPECT_EQ(reread.qrCodes, live.qrCodes);
    EXPECT_EQ(reread.cardEncryptionKey, live.cardEncryptionKey);
    EXPECT_EQ(reread.success, live.success);
    // Writing the reread answer must give the same document, so repeated cycles of reading and
    // storing do not alter it.
    EXPECT_EQ(write(reread), stored);
}

// ---- Envelope and lists ------------------------------------------------------------------------

TEST(EmvTablesResponseJson, MinimalAnswer)
{
    // emvTables alone is enough for a readable answer. success defaults to false, and the lists
    // are written as empty arrays, while the empty trace key and card key leave no key in the
    // output.
    const auto answer = read<EmvTablesResponse>(json::parse(R"({"emvTables": []})"));
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(write(answer), json::parse(R"({"success": false, "errors": [], "emvTables": [], "qrCodes": []})"));
}

TEST(EmvTablesResponseJson, ListRules)
{
    const json table = tableDocument();
    // emvTables has to be present but may be null, which reads as an empty list. A null entry in
    // emvTables or qrCodes is skipped, so the expected sizes count what is left: a null followed
    // by one table gives 1.
    const struct
    {
        const char *name;
        json document;
        Outcome expected;
        size_t tables;
        size_t qrCodes;
    } cases[] = {
        {"no tables", json::parse(R"({"success": true})"), Outcome::OutOfRange, 0, 0},
        {"null tables", json::parse(R"({"emvTables": null})"), Outcome::Reads, 0, 0},
        {"null table skipped", {{"emvTables", {nullptr, table}}}, Outcome::Reads, 1, 0},
        {"null QR codes", {{"emvTables", json::array()}, {"qrCodes", nullptr}}, Outcome::Reads, 0, 0},
        {"null QR code skipped",
         {{"emvTables", json::array()},
          {"qrCodes", {nullptr, json::parse(R"({"acquirer": "PicPay", "paymentTypesSchemas": [], "label": "P",
                                                "scheme": "P", "expirationSeconds": 1, "checkIntervalSeconds": 1})")}}},
         Outcome::Reads, 0, 1},
        {"numeric card key", {{"emvTables", json::array()}, {"cardEncryptionKey", 1}}, Outcome::TypeError, 0, 0},
        {"text success", {{"emvTables", json::array()}, {"success", "true"}}, Outcome::TypeError, 0, 0},
    };
    for (const auto &c : cases) {
        // The outcome is asserted first because read would throw for a document that is meant to
        // fail; those cases end here and their two sizes are not used.
        ASSERT_EQ(outcomeOf<EmvTablesResponse>(c.document), c.expected) << c.name;
        if (c.expected != Outcome::Reads)
            continue;
        const auto answer = read<EmvTablesResponse>(c.document);
        EXPECT_EQ(answer.emvTables.size(), c.tables) << c.name;
        EXPECT_EQ(answer.qrCodes.size(), c.qrCodes) << c.name;
    }
}

TEST(AcquirerEmvTableJson, ReadingRules)
{
    // Each entry alters a fresh valid table, so the outcome comes from that single change. Null
    // elements are treated differently by list: a null CAPK record still reads, while a null
    // product, key slot, AID or currency makes the table fail. A null in place of the capks or
    // currencies list is refused too.
    const struct
    {
        const char *name;
        std::function<void(json &)> change;
        Outcome expected;
    } cases[] = {
        {"no acquirer", [](json &t) { t.erase("acquirer"); }, Outcome::OutOfRange},
        {"no table version", [](json &t) { t.erase("tableVersion"); }, Outcome::OutOfRange},
        {"no acquirer index", [](json &t) { t.erase("acquirerIndex"); }, Outcome::OutOfRange},
        {"no restrictions", [](json &t) { t.erase("acquirerRestrictions"); }, Outcome::OutOfRange},
        {"no capks", [](json &t) { t.erase("capks"); }, Outcome::OutOfRange},
        {"no aids", [](json &t) { t.erase("aids"); }, Outcome::OutOfRange},
        {"restrictions array", [](json &t) { t["acquirerRestrictions"] = json::array(); }, Outcome::TypeError},
        {"capks object", [](json &t) { t["capks"] = json::object(); }, Outcome::TypeError},
        {"null capks", [](json &t) { t["capks"] = nullptr; }, Outcome::TypeError},
        {"null CAPK record", [](json &t) { t["capks"] = json::array({nullptr}); }, Outcome::Reads},
        {"null product", [](json &t) { t["products"] = json::array({nullptr}); }, Outcome::TypeError},
        {"null key slot", [](json &t) { t["encryption"] = json::array({nullptr}); }, Outcome::TypeError},
        {"null AID", [](json &t) { t["aids"] = json::array({nullptr}); }, Outcome::TypeError},
        {"null currencies", [](json &t) { t["currencies"] = nullptr; }, Outcome::TypeError},
        {"null currency", [](json &t) { t["currencies"] = json::array({nullptr}); }, Outcome::TypeError},
        {"receipt messages text", [](json &t) { t["receiptCustomMessages"] = "x"; }, Outcome::TypeError},
        {"text acquirer index", [](json &t) { t["acquirerIndex"] = "3"; }, Outcome::TypeError},
    };
    for (const auto &c : cases) {
        json document = tableDocument();
        c.change(document);
        EXPECT_EQ(outcomeOf<AcquirerEmvTable>(document), c.expected) << c.name;
    }
}

TEST(AcquirerEmvTableJson, CurrenciesDefaultToTheReal)
{
    // An absent key and an empty list mean different things: without the key the table gets the
    // real as its one currency, while an empty array sent by the server stays empty.
    const auto withoutKey = read<AcquirerEmvTable>(tableDocument());
    ASSERT_EQ(withoutKey.currencies.size(), 1u);
    EXPECT_EQ(withoutKey.currencies[0], Currency());
    EXPECT_EQ(withoutKey.currencies[0].code, CurrencyIsoCode::BRL);

    json empty = tableDocument();
    empty["currencies"] = json::array();
    EXPECT_TRUE(read<AcquirerEmvTable>(empty).currencies.empty());
}

TEST(AcquirerEmvTableJson, WritesEveryKey)
{
    const json written = write(read<AcquirerEmvTable>(tableDocument()));
    // The count catches a key that is added to or lost from the writer without this test being
    // adapted.
    EXPECT_EQ(written.size(), 11u);
    EXPECT_EQ(written.at("receiptCustomMessages"), json::array());
    EXPECT_EQ(written.at("acquirerIndex"), 3);

    // An index too wide for its byte is refused, not wrapped.
    json wide = tableDocument();
    // 300 wrapped to a byte would be 44, a believable but wrong index, so the read has to throw
    // instead.
    wide["acquirerIndex"] = 300;
    EXPECT_THROW((void)read<AcquirerEmvTable>(wide), json::out_of_range);
}

// ---- Clean-up while reading --------------------------------------------------------------------

TEST(AcquirerEmvTableCleanUp, DuplicateCapksAreDroppedByTheirKeyPart)
{
    // The records differ in their first eight characters, which are not part of the comparison,
    // and otherKey differs from key in its last character alone. This shows that the whole
    // remainder is compared and not just its beginning.
    const std::string key(603, 'A');
    const std::string otherKey = std::string(602, 'A') + "B";
    const struct
    {
        const char *name;
        std::vector<std::string> capks;
        // Positions in capks of the records that must remain. In the third case records 1 and 2
        // share a key and the earlier one stays, giving 0 and 1.
        std::vector<int> kept;
    } cases[] = {
        {"same key, other indexes", {"61120801" + key, "61120907" + key}, {0}},
        {"different keys", {"61120801" + key, "61120802" + otherKey}, {0, 1}},
        {"first of three kept", {"61120801" + otherKey, "61120802" + key, "61120803" + key}, {0, 1}},
        {"short records compared whole", {"ABC", "XABC", "ABC"}, {0, 1}},
    };
    for (const auto &c : cases) {
        json document = tableDocument();
        document["capks"] = c.capks;
        const auto table = read<AcquirerEmvTable>(document);
        // A wrong size stops the test here, before the loop would index past the end of
        // table.capks.
        ASSERT_EQ(table.capks.size(), c.kept.size()) << c.name;
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(table.capks[i].toStdString(), c.capks[c.kept[i]]) << c.name;
    }
}

TEST(AcquirerEmvTableCleanUp, AidsFollowTheProductsPaymentTypes)
{
    // A Credit product keeps types 01 and 11, a Debit product 02 and 12. An empty type is kept by
    // a product whose payment type is null, and without products no AID remains. For Credit, the
    // seven types given shrink to 01 and 11, in the order received.
    const struct
    {
        const char *name;
        std::vector<json> productTypes;
        std::vector<std::string> appTypes;
        std::vector<QString> kept;
    } cases[] = {
        {"credit products", {"Credit"}, {"01", "11", "02", "12", "03", "", "1"}, {"01", "11"}},
        {"debit products", {"Debit", "Debit"}, {"01", "02", "12"}, {"02", "12"}},
        // Any other non-empty type is a voucher, "1" included.
        {"voucher products", {"Voucher"}, {"03", "1", "99", "01"}, {"03", "1", "99"}},
        {"ask-user products", {nullptr}, {"", "01"}, {""}},
        {"no products", {}, {"01", "02", "03", ""}, {}},
    };
    for (const auto &c : cases) {
        json document = tableDocument();
        for (const json &type : c.productTypes)
            document["products"].push_back(productDocument(type));
        // The counter gives each AID its own identifier, A0000000031010, then A0000000031011 and
        // so on. With equal identifiers the removal of repeated AIDs would also take entries out
        // and hide what the type filter does. Starting at 10 keeps the length the same.
        int n = 0;
        for (const std::string &appType : c.appTypes)
            document["aids"].push_back(aidDocument("A00000000310" + std::to_string(10 + n++), appType));
        EXPECT_EQ(aidAppTypes(read<AcquirerEmvTable>(document)), c.kept) << c.name;
    }
}

TEST(AcquirerEmvTableCleanUp, AnAidIsKeptOnce)
{
    json document = tableDocument();
    // The Credit product accepts both 01 and 11, so the second entry can't be lost to the type
    // filter; it goes because its AID repeats the first one.
    document["products"].push_back(productDocument("Credit"));
    document["aids"] = {aidDocument("A0000000031010", "01"), aidDocument("A0000000031010", "11"),
                        aidDocument("A0000000041010", "01")};
    // Makes the repeated entry differ in one more field, to show that the AID decides and not
    // equality of the whole entry. The first one wins.
    document["aids"][1]["t1_APPVER1"] = "second";
    const auto table = read<AcquirerEmvTable>(document);
    ASSERT_EQ(table.aids.size(), 2u);
    EXPECT_EQ(table.aids[0].t1_APPTYPE, "01");
    EXPECT_EQ(table.aids[1].t1_AID, "A0000000041010");
}

TEST(AcquirerEmvTableCleanUp, KeySlotsSortStablyByPriority)
{
    // Enough slots that an unstable sort would reorder slots of equal priority.
    json document = tableDocument();
    // The priorities run 1, 2, 3, 1 and so on, since (i * 7) % 3 + 1 gives 1 for i = 0, 2 for 1, 3
    // for 2 and 1 for 3. keyIndex records the position in the document, which the check below uses
    // to recognise the original order.
    for (int i = 0; i < 64; ++i)
        document["encryption"].push_back({{"keyIndex", i}, {"encryptionType", 2}, {"priority", (i * 7) % 3 + 1}});
    const auto table = read<AcquirerEmvTable>(document);
    ASSERT_EQ(table.encryption.size(), 64u);
    for (size_t i = 1; i < table.encryption.size(); ++i) {
        const Encryption &before = table.encryption[i - 1];
        const Encryption &after = table.encryption[i];
        ASSERT_LE(before.priority, after.priority);
        if (before.priority == after.priority) {
            // Within one priority the key indexes must still rise, as they did in the document:
            // slots 0, 3 and 6 share priority 1 and have to stay in that order.
            EXPECT_LT(before.keyIndex, after.keyIndex) << "slots of priority " << int(before.priority);
        }
    }
    // The stored copy chooses the same slots in the same order.
    EXPECT_EQ(keyIndexes(read<AcquirerEmvTable>(write(table))), keyIndexes(table));
}

TEST(AcquirerEmvTableCleanUp, PagSeguroHasNoPendingResolutionPeriod)
{
    // For PagSeguro the period becomes 0 whatever the server sends, null included. For Stone the
    // value is taken over, and null leaves the optional empty, which is not the same as 0 days.
    const struct
    {
        const char *acquirer;
        json days;
        std::optional<quint8> expected;
    } cases[] = {
        {"PagSeguro", 5, 0},
        {"PagSeguro", nullptr, 0},
        {"Stone", 5, 5},
        {"Stone", nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        json document = tableDocument(c.acquirer);
        document["acquirerRestrictions"]["pendingResolutionDays"] = c.days;
        EXPECT_EQ(read<AcquirerEmvTable>(document).acquirerRestrictions.pendingResolutionDays, c.expected)
            << c.acquirer << " " << c.days;
    }
    // With the key absent the result is the same as with null: no period at all.
    json absent = tableDocument("Stone");
    EXPECT_FALSE(read<AcquirerEmvTable>(absent).acquirerRestrictions.pendingResolutionDays);
}

// ---- Members -----------------------------------------------------------------------------------

TEST(AcquirerRestrictionsJson, DefaultsAndOptionalPeriod)
{
    const auto restrictions = read<AcquirerRestrictions>(acquirerRestrictionsDocument());
    EXPECT_EQ(restrictions.fallbackCounter, 3);
    EXPECT_FALSE(restrictions.encryptPan);
    EXPECT_FALSE(restrictions.report1stGenerateAcError);
    EXPECT_FALSE(restrictions.pendingResolutionDays);
    // The empty period is left out of the written document instead of being written as null.
    EXPECT_EQ(write(restrictions), json::parse(R"({"encryptPan": false, "allowPreAuthorization": false,
        "allowIssuerInstallmentType": false, "allowContactlessMagnetic": false, "panMaskBegin": 6, "panMaskEnd": 4,
        "fallbackCounter": 3, "report1stGenerateAcError": false})"));

    // These five keys have no default, so the read fails when one of them is absent.
    for (const char *key : {"allowPreAuthorization", "allowIssuerInstallmentType", "allowContactlessMagnetic",
                            "panMaskBegin", "panMaskEnd"}) {
        json document = acquirerRestrictionsDocument();
        document.erase(key);
        EXPECT_EQ(outcomeOf<AcquirerRestrictions>(document), Outcome::OutOfRange) << key;
    }
    // Null does not count as absent here: it is refused as a wrong type and no default steps in.
    json nullCounter = acquirerRestrictionsDocument();
    nullCounter["fallbackCounter"] = nullptr;
    EXPECT_EQ(outcomeOf<AcquirerRestrictions>(nullCounter), Outcome::TypeError);
}

TEST(AidJson, WriterLeavesOutTheInMemoryFields)
{
    Aid aid = read<Aid>(aidDocument("A0000000031010", "11"));
    EXPECT_TRUE(aid.isSpecialAid);
    EXPECT_EQ(aid.t1_AIDLEN, 7);
    // Both in-memory fields are filled by hand first. If they were empty, their absence from the
    // reread AID would prove nothing about the writer.
    aid.tarvexEmvTags = "9F06";
    aid.tableRecords.insert({8, 1});

    const json written = write(aid);
    EXPECT_EQ(written.size(), 42u);
    EXPECT_FALSE(written.contains("tarvexEmvTags"));
    EXPECT_FALSE(written.contains("isSpecialAid"));
    // A text field without a value is written as null, so its key stays and the reader, which
    // requires such keys, can read the stored copy.
    EXPECT_EQ(written.at("t1_CTLSMODE"), json(nullptr));
    const Aid reread = read<Aid>(written);
    EXPECT_TRUE(reread.tarvexEmvTags.isEmpty());
    EXPECT_TRUE(reread.tableRecords.empty());
    // isSpecialAid is not in the document; the reader works it out again from t1_APPTYPE, here
    // "11".
    EXPECT_TRUE(reread.isSpecialAid);
}

TEST(AidJson, SpecialAidFollowsTheApplicationType)
{
    // The types that begin with 1 are special, including the single character "1", while 01 and 02
    // are not, although they contain the same digits or pass the same product filter.
    const struct
    {
        const char *appType;
        bool special;
    } cases[] = {{"11", true}, {"12", true}, {"1", true}, {"01", false}, {"02", false}, {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(read<Aid>(aidDocument("A0000000031010", c.appType)).isSpecialAid, c.special) << c.appType;

    json missing = aidDocument("A0000000031010", "01");
    // A key whose value may matter little still has to be there: one absent tag list makes the AID
    // unreadable.
    missing.erase("deniedFncEmvTags");
    EXPECT_EQ(outcomeOf<Aid>(missing), Outcome::OutOfRange);
    json textLength = aidDocument("A0000000031010", "01");
    textLength["t1_AIDLEN"] = "7";
    EXPECT_EQ(outcomeOf<Aid>(textLength), Outcome::TypeError);
}

TEST(EncryptionJson, DefaultsAndKeyTypes)
{
    // keyIndex and encryptionType are enough; pin defaults to true and priority to 1. The empty
    // working key is written as null with its key kept.
    const auto minimal = read<Encryption>(json::parse(R"({"keyIndex": 16, "encryptionType": 2})"));
    EXPECT_TRUE(minimal.pin);
    EXPECT_EQ(minimal.priority, 1);
    EXPECT_TRUE(minimal.workingKey.isEmpty());
    EXPECT_EQ(write(minimal), json::parse(R"({"keyIndex": 16, "workingKey": null, "encryptionType": 2,
                                              "pin": true, "priority": 1})"));

    // The type has to be a known number. The text "3" is not converted, and 5 and null are
    // accepted as UNDEFINED instead of failing, so one unknown type does not make the whole table
    // unreadable.
    const struct
    {
        json word;
        EncryptionKeyTypeEnum::CODE expected;
    } cases[] = {
        {3, EncryptionKeyTypeEnum::DUKPT_DES}, {4, EncryptionKeyTypeEnum::DUKPT_TDES},
        {"Undefined", EncryptionKeyTypeEnum::UNDEFINED}, {5, EncryptionKeyTypeEnum::UNDEFINED},
        {"3", EncryptionKeyTypeEnum::UNDEFINED}, {nullptr, EncryptionKeyTypeEnum::UNDEFINED},
    };
    for (const auto &c : cases) {
        const auto slot = read<Encryption>(json{{"keyIndex", 1}, {"encryptionType", c.word}});
        EXPECT_EQ(slot.encryptionType, c.expected) << c.word;
    }
    Encryption dukpt;
    dukpt.encryptionType = EncryptionKeyTypeEnum::DUKPT_DES;
    EXPECT_EQ(write(dukpt).at("encryptionType"), 3);
    // A known type is written as its number but UNDEFINED as a word, which the reader turns into
    // UNDEFINED again.
    EXPECT_EQ(write(Encryption()).at("encryptionType"), "Undefined");

    // Unlike the acquirer index, a priority outside the byte range is wrapped: -1 becomes 255, and
    // the slot then sorts behind those with smaller numbers.
    EXPECT_EQ(read<Encryption>(json::parse(R"({"keyIndex": 1, "encryptionType": 1, "priority": -1})")).priority, 255);
    EXPECT_EQ(outcomeOf<Encryption>(json::parse(R"({"encryptionType": 1})")), Outcome::OutOfRange);
    EXPECT_EQ(outcomeOf<Encryption>(json::parse(R"({"keyIndex": 1})")), Outcome::OutOfRange);
    EXPECT_EQ(outcomeOf<Encryption>(json::parse(R"({"keyIndex": 1, "encryptionType": 1, "pin": null})")),
              Outcome::TypeError);
}

TEST(EncryptionJson, PrioritiesThreeOneTwoReadInOrder)
{
    // The key index is ten times the priority, so the result shows the order directly: 30, 10, 20
    // arrive and 10, 20, 30 come out.
    json document = tableDocument();
    for (int priority : {3, 1, 2})
        document["encryption"].push_back({{"keyIndex", priority * 10}, {"encryptionType", 2}, {"priority", priority}});
    EXPECT_EQ(keyIndexes(read<AcquirerEmvTable>(document)), (std::vector<int>{10, 20, 30}));
}

// The key slots are logged while they are read and written; the working key never is.
TEST(EncryptionJson, DebugLinesMaskTheWorkingKey)
{
    const QString workingKey = "8F3A9C1D2E4B5A6F708192A3B4C5D6E7";
    // The capture has to exist before the slot is read, otherwise the from_json line would be
    // missed.
    LogCapture log;
    const auto slot = read<Encryption>(json{{"keyIndex", 16}, {"encryptionType", 2}, {"workingKey", workingKey.toStdString()}});
    EXPECT_EQ(slot.workingKey, workingKey);
    (void)write(slot);

    const QStringList debug = log.lines(QtDebugMsg);
    // One line for the read and one for the write; the assertion also protects the two index
    // accesses below.
    ASSERT_EQ(debug.size(), 2);
    EXPECT_TRUE(debug[0].startsWith("Encryption from_json "));
    EXPECT_TRUE(debug[1].startsWith("Encryption to_json "));
    for (const QString &line : debug) {
        EXPECT_FALSE(line.contains(workingKey)) << line.toStdString();
        // Looks for the first six characters as well, so a line with a shortened key fails too,
        // not just one with the full key.
        EXPECT_FALSE(line.contains("8F3A9C")) << line.toStdString();
        // The rest of the slot must stay readable, so that the lines still tell which slot they
        // describe.
        EXPECT_TRUE(line.contains("\"keyIndex\":16")) << line.toStdString();
    }
}
