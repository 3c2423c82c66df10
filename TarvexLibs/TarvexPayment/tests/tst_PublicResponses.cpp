// The answers the payment library gives its hosts, as JSON, and the key/value form of text maps.

#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/TextMapJson.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/TmsDataContracts/ActivationContracts.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSysInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;
using namespace tarvex::LibDataContracts;
using nlohmann::json;

namespace {

// Checks the JSON that hosts receive for charges, payment, start-up and merchant answers, then the
// array form in which text maps are written and read. The answer structs are filled field by field
// and converted by nlohmann's implicit conversion, while text maps call to_json and from_json by
// name because Qt's types live outside that namespace. Comparing whole objects catches an extra
// key as well as a lost one, since a key holding null differs from an absent key. The report test
// stands apart and checks what a move leaves behind.
TEST(PaymentResultChargeJson, DefaultCharge)
{
    // An unset brand or payment type is a word, "Undefined", while an unset acquirer is null and
    // unset receipts are empty arrays, so hosts meet three forms of "nothing".
    const json expected = json::parse(R"({
      "aid": null, "brand": "Undefined", "isApproved": false, "isCanceled": false,
      "paymentType": "Undefined", "installmentType": "None", "installmentNumber": 0, "amount": 0,
      "transactionId": null, "nsu": null, "hostNsu": null, "creationDateTime": null,
      "captureDateTime": null, "cancelationDateTime": null, "cardHolderName": null, "cardNumber": null,
      "acquirerName": null, "authorizationCode": null, "authorizationResponseCode": null,
      "merchantReceipt": [], "cardholderReceipt": [], "merchantChargeId": null, "origin": null,
      "balance": null
    })");
    EXPECT_EQ(json(PaymentResultCharge{}), expected);
    // Counts the keys of the literal itself, so a key added to both the struct and the literal
    // still has to be acknowledged here and in the populated test.
    EXPECT_EQ(expected.size(), 24u);
}

// Fills public and internal fields together, so the test shows both how values are written and
// which ones stay inside the library.
TEST(PaymentResultChargeJson, PopulatedCharge)
{
    PaymentResultCharge charge;
    charge.aid = QStringLiteral("A0000000041010");
    charge.brand = CardBrandEnum::ELO;
    charge.operationStatus = OperationStatus::PROCESSED;
    charge.isApproved = true;
    charge.isCaptured = true;
    charge.needEmvTableUpdate = true;
    charge.paymentType = PaymentType::CREDIT;
    // UNDEFINED comes out as null, unlike the default charge, whose installment type is the word
    // "None".
    charge.installmentType = InstallmentType::UNDEFINED;
    charge.installmentNumber = 2;
    // The amount lies above 4294967295, so passing it through 32 bits anywhere would turn it into
    // 705032704.
    charge.amount = 5000000000ULL;
    charge.currency = 840;
    charge.transactionId = QStringLiteral("ch-1");
    charge.nsu = QStringLiteral("000000123");
    charge.hostNsu = QStringLiteral("tx-1");
    charge.cardHolderName = QStringLiteral("JOÃO");
    charge.cardNumber = QStringLiteral("545301******0019");
    charge.acquirerName = AcquirerEnum::PAGSEGURO;
    // The empty middle line must stay in place as null; dropping it would shift the lines printed
    // after it.
    charge.merchantReceipt = QStringList({"L1", "", "L3"});
    charge.chargeStatus = ChargeStatus::AUTHORIZED;
    charge.merchantTransactionId = QStringLiteral("77");
    // The balance is held by pointer so that an unset one can be null and still differ from zero.
    // A negative value has to keep its sign.
    charge.balance = std::make_shared<int>(-5);

    const json written = charge;
    EXPECT_EQ(written["brand"], "Elo");
    EXPECT_EQ(written["installmentType"], nullptr);
    EXPECT_EQ(written["amount"], 5000000000ULL);
    EXPECT_EQ(written["hostNsu"], "tx-1");
    EXPECT_EQ(written["cardHolderName"], "JOÃO");
    EXPECT_EQ(written["acquirerName"], "PagSeguro");
    EXPECT_EQ(written["merchantReceipt"], json::parse(R"(["L1", null, "L3"])"));
    EXPECT_EQ(written["balance"], -5);
    // Members that are not public keys.
    for (const char *key : {"currency", "chargeStatus", "merchantTransactionId", "operationStatus", "isCaptured",
                            "needEmvTableUpdate"})
        EXPECT_FALSE(written.contains(key)) << key;
    // The count equals that of the default charge: keys do not come and go with the values.
    EXPECT_EQ(written.size(), 24u);

    PaymentResultChargeList list;
    EXPECT_EQ(json(list), json::parse(R"({"transactions": []})"));
    list.transactions = {charge, PaymentResultCharge{}};
    EXPECT_EQ(json(list)["transactions"].size(), 2u);
    // A charge inside a list is written exactly as it is on its own.
    EXPECT_EQ(json(list)["transactions"][0], written);
}

TEST(PayResponseJson, FreshAnswer)
{
    // The acquirer and the stripe attempts are set but are not in the expected object, so the
    // whole-object comparison fails if either is ever written.
    PayResponse response;
    response.status = TransactionStatus::STARTING_TRANSACTION;
    response.acquirer = AcquirerEnum::STONE;
    response.magneticStripeAttempts = 2;
    EXPECT_EQ(json(response), json::parse(R"({"charge": null, "errors": [], "isApproved": null,
        "operatorMessage": null, "status": "STARTING_TRANSACTION", "success": false})"));
}

TEST(PayResponseJson, WithChargeApprovalAndError)
{
    PayResponse response;
    response.charge = std::make_shared<PaymentResultCharge>();
    // The pointer gives three states: null while there is no decision, then false or true. Here
    // false must not be mistaken for unset.
    response.isApproved = std::make_shared<bool>(false);
    response.operatorMessage = QStringLiteral("SALDO INSUFICIENTE");
    // The exception's number becomes errorCode and its text becomes description. For message only
    // the presence of the key is checked.
    response.errors.emplace_back(Exception(Exception::CODE(-1987), QStringLiteral("Transação '1' não encontrada")));
    response.traceKey = QStringLiteral("never written");

    const json written = response;
    EXPECT_EQ(written["charge"], json(PaymentResultCharge{}));
    EXPECT_EQ(written["isApproved"], false);
    EXPECT_EQ(written["operatorMessage"], "SALDO INSUFICIENTE");
    // Stops the test when the array is empty, because indexing a const json array out of range is
    // undefined behaviour.
    ASSERT_EQ(written["errors"].size(), 1u);
    EXPECT_EQ(written["errors"][0]["errorCode"], -1987);
    EXPECT_EQ(written["errors"][0]["description"], "Transação '1' não encontrada");
    EXPECT_TRUE(written["errors"][0].contains("message"));
    EXPECT_FALSE(written.contains("traceKey"));
}

TEST(PayResponseJson, StatusWords)
{
    // Not each status has a word for hosts. UNDEFINED, VALIDATING_ONLINE and the bare number 40
    // must all give null instead of an error or a made-up word.
    const std::pair<TransactionStatus::CODE, json> rows[] = {
        {TransactionStatus::UNDEFINED, nullptr},
        {TransactionStatus::VALIDATING_ONLINE, nullptr},
        {TransactionStatus::GETTING_PIN, "GETTING_PIN"},
        {TransactionStatus::PROCESSING_REVERSION, "PROCESSING_REVERSION"},
        {TransactionStatus::FINISHED, "FINISHED"},
        {static_cast<TransactionStatus::CODE>(40), nullptr}};
    for (const auto &[status, word] : rows) {
        PayResponse response;
        response.status = status;
        EXPECT_EQ(json(response)["status"], word) << status;
    }
}

TEST(InitResponseJson, EmptyAnswer)
{
    // The version belongs to the whole process and is reported in hostInfo, so it is set before
    // the answer is created and written.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
    const InitResponse response;
    const json written = response;
    EXPECT_EQ(written["merchantInfo"], nullptr);
    EXPECT_EQ(written["terminalInfo"], nullptr);
    EXPECT_EQ(written["availableBrands"], json::array());
    EXPECT_EQ(written["success"], false);
    EXPECT_EQ(written["errors"], json::array());
    EXPECT_EQ(written["hostInfo"]["applicationVersion"], "3.1");
    // Compared with what Qt reports on the machine running the test, so the expectation holds on
    // any platform.
    EXPECT_EQ(written["hostInfo"]["kernelType"], QSysInfo::kernelType().toStdString());
    // Four of the six keys are only counted, not compared by value.
    EXPECT_EQ(written["hostInfo"].size(), 6u);
}

TEST(InitResponseJson, FullAnswer)
{
    auto merchant = std::make_shared<TmsDataContracts::Merchant>();
    merchant->id = QStringLiteral("m-1");
    merchant->cnpj = QStringLiteral("12345678000199");
    merchant->fantasyName = QStringLiteral("Padaria");
    merchant->isActive = true;
    // The three entries differ in acquirer and flag. The expected list keeps their order, includes
    // the one whose flag is false and writes the undefined acquirer as null.
    merchant->acquirerSettings = {{AcquirerEnum::STONE, QStringLiteral("s"), true},
                                  {AcquirerEnum::PAGSEGURO, QStringLiteral("p"), false},
                                  {AcquirerEnum::UNDEFINED, QString(), true}};

    GetTerminalInfoResponse terminal;
    terminal.model = QStringLiteral("PPC930");
    terminal.osVersion = QStringLiteral("1.0");
    terminal.specVersion = QStringLiteral("2.12");
    terminal.serialNumber = QStringLiteral("SN");
    terminal.manufacturerName = QStringLiteral("Ingenico");
    terminal.manufacturerVersion = QStringLiteral("MV");
    terminal.kernelVersion = QStringLiteral("K");
    terminal.visaContactlessVersion = QStringLiteral("V");
    terminal.contactlessSupported = false;

    InitResponse response;
    response.success = true;
    response.merchantInfo = std::make_shared<MerchantInfo>(merchant);
    response.terminalInfo = std::make_shared<Models::TerminalInfo>(terminal);
    // Visa is given twice but expected once in the output, so repeated brands are collapsed.
    response.availableBrands = {CardBrandEnum::VISA, CardBrandEnum::ELO, CardBrandEnum::VISA};

    const json written = response;
    // The record's cnpj is published under the name merchantDocument, and only the acquirer of
    // each setting is shown.
    EXPECT_EQ(written["merchantInfo"], json::parse(R"({"id": "m-1", "merchantDocument": "12345678000199",
        "fantasyName": "Padaria", "isActive": true, "acquirers": ["Stone", "PagSeguro", null]})"));
    // manufacturerName is published as manufacturer. The exact comparison also proves that no
    // kernel version slips in.
    EXPECT_EQ(written["terminalInfo"], json::parse(R"({"model": "PPC930", "osVersion": "1.0", "specVersion": "2.12",
        "serialNumber": "SN", "manufacturer": "Ingenico", "manufacturerVersion": "MV", "contactlessSupported": false})"));
    EXPECT_EQ(written["availableBrands"], json::parse(R"(["Visa", "Elo"])"));

    // The kernel versions are kept but not written.
    EXPECT_EQ(response.terminalInfo->kernelVersion, QStringLiteral("K"));
    EXPECT_EQ(response.terminalInfo->visaContactlessVersion, QStringLiteral("V"));
}

// A null merchant pointer is accepted and gives null texts, false and an empty list, so callers
// need not check it first.
TEST(MerchantInfoJson, FromAnEmptyRecord)
{
    const MerchantInfo info{std::shared_ptr<TmsDataContracts::Merchant>()};
    EXPECT_EQ(json(info), json::parse(R"({"id": null, "merchantDocument": null, "fantasyName": null,
        "isActive": false, "acquirers": []})"));
}

// Many library types promise only a valid but unspecified state after a move, so an emptied source
// is a rule this class has to keep itself.
TEST(ReportResponse, MovingEmptiesTheSource)
{
    ReportResponse report;
    report.serialNumber = QStringLiteral("SN");
    report.fantasyName = QStringLiteral("Loja");
    report.charges.resize(2);
    report.errors.emplace_back(7, QStringLiteral("x"));

    ReportResponse moved = std::move(report);
    EXPECT_EQ(moved.charges.size(), 2u);
    EXPECT_EQ(moved.serialNumber, QStringLiteral("SN"));
    EXPECT_TRUE(report.charges.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(report.serialNumber.isEmpty());
    EXPECT_TRUE(report.fantasyName.isEmpty());
}

// ---- Text maps ------------------------------------------------------------------------------

using serialization_range::mapping::from_json;
using serialization_range::mapping::to_json;

TEST(TextMapJson, WritesEntriesInKeyOrderWithNullForEmptyTexts)
{
    // Inserted as b, then a: the sorted output comes from QMap's key order and not from the order
    // of insertion.
    QMap<QString, QString> map;
    map.insert(QStringLiteral("b"), QStringLiteral("2"));
    map.insert(QStringLiteral("a"), QString());
    json written;
    to_json(written, map);
    EXPECT_EQ(written, json::parse(R"([{"key": "a", "value": null}, {"key": "b", "value": "2"}])"));

    // A default json is null, so to_json has to make it an array even when there are no entries to
    // append.
    json empty;
    to_json(empty, QMap<QString, QString>());
    EXPECT_EQ(empty, json::array());

    // One entry is enough here, as QHash promises no order that several could be compared in.
    QHash<QString, QString> hash;
    hash.insert(QStringLiteral("k"), QStringLiteral("v"));
    json fromHash;
    to_json(fromHash, hash);
    EXPECT_EQ(fromHash, json::parse(R"([{"key": "k", "value": "v"}])"));
}

TEST(TextMapJson, Reading)
{
    QMap<QString, QString> map;
    // Reading replaces the map's content, so this entry must be gone afterwards.
    map.insert(QStringLiteral("stale"), QStringLiteral("x"));

    // For a repeated key the first element wins: reading from the end stores "2", then "1"
    // overwrites it. A null key and a null value both become empty texts.
    from_json(json::parse(R"([{"key": "k", "value": "1"}, {"key": "k", "value": "2"}, {"key": null, "value": null}])"), map);
    EXPECT_EQ(map, (QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("1")}, {QString(), QString()}}));

    // JSON null empties the map without an error.
    from_json(json(nullptr), map);
    EXPECT_TRUE(map.isEmpty());

    // An object's members are walked like an array's elements.
    from_json(json::parse(R"({"x": {"key": "a", "value": "b"}})"), map);
    // The member name "x" plays no part; the entry's key comes from inside the member.
    EXPECT_EQ(map.value(QStringLiteral("a")), QStringLiteral("b"));
}

TEST(TextMapJson, ReadingFailures)
{
    QMap<QString, QString> map;
    try {
        from_json(json::parse(R"([{"key": "k"}])"), map);
        FAIL() << "no error";
    } catch (const json::out_of_range &e) {
        // 403 is nlohmann's number for a key that was not found, and the text check below makes
        // sure the error names the absent member.
        EXPECT_EQ(e.id, 403);
        EXPECT_NE(std::string(e.what()).find("'value'"), std::string::npos);
    }
    // A number has no members to look up, and in the next check a number given as a value is
    // refused instead of being turned into text.
    EXPECT_THROW(from_json(json::parse(R"([5])"), map), json::type_error);
    EXPECT_THROW(from_json(json::parse(R"([{"key": "k", "value": 5}])"), map), json::type_error);

    // The elements are read from the last, so what came after the failing one is kept.
    EXPECT_THROW(from_json(json::parse(R"([{"key": "bad"}, {"key": "good", "value": "1"}])"), map),
                 json::out_of_range);
    // A failed read leaves the map partly filled: "good" was stored before "bad" threw. A caller
    // that catches the error cannot count on the old content or on an empty map.
    EXPECT_EQ(map, (QMap<QString, QString>{{QStringLiteral("good"), QStringLiteral("1")}}));
}

} // namespace
