/*
 * Pins the JSON form of the statistics report sent to the terminal management service and of its
 * answer. Requests are built in memory, turned to JSON through the write helper and compared with
 * literal keys and words, while answers go the other way through read or outcomeOf. The two key
 * tables drive the check of a default request, and their sizes reappear as a sum in the full
 * request test, so a key added to the contract has to be added in both places.
 */
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"

#include "ContractTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

namespace {

// Text fields that a default request writes as null instead of leaving them out. There are 20 of
// them, the 20u in the size check of FullRequest.
const char *const kTextKeys[] = {
    "macAddress", "tefVersion", "checkoutModel", "pinpadModel", "pinpadAppVersion", "abecsVersion", "checkOutId",
    "terminalSerialNumber", "osCheckoutVersion", "clientVersion", "kernelVersionIcc", "kernelVersionContactless",
    "kernelVersionEmvCtlsPayPassMasterCard", "kernelVersionEmvCtlsPayWaveVisa", "kernelVersionEmvCtlsAmericanExpress",
    "kernelVersionEmvCtlsDiscover", "kernelVersionEmvCtlsPure", "kernelVersionEmvCtlsJcb",
    "kernelVersionEmvCtlsUnionPayQuickPass", "kernelVersionEmvCtlsInteracFlash"};

// Counters start at the number 0, not null. There are 12, the 12u in the same size check.
const char *const kCounterKeys[] = {
    "totalMagneticCardReadings", "totalIccInserted", "totalContactlessEmvInserted", "totalTransactionsDeniedOffline",
    "totalTransactionsInitiated", "totalTransactionsCompleted", "totalReversals", "totalCredit", "totalDebit",
    "totalCancelations", "totalPreAuthorizations", "totalVoucher"};

} // namespace

TEST(StatisticsRequestJson, DefaultRequestWritesEveryKey)
{
    // The whole object is compared, so a key the contract writes but this test does not list fails
    // it just as a missing one does.
    json expected = {
        {"acquirerId", nullptr},
        {"operationIdentifier", "Undefined"},
        {"source", "Pinpad"},
        {"capabilities", {{"displayType", 0}, {"supportsCtls", false}}},
    };
    for (const char *key : kTextKeys)
        expected[key] = nullptr;
    for (const char *key : kCounterKeys)
        expected[key] = 0;
    EXPECT_EQ(write(StatisticsRequest()), expected);
}

TEST(StatisticsRequestJson, FullRequest)
{
    StatisticsRequest request;
    request.acquirerId = AcquirerEnum::VEVUVOZI_TEF;
    request.operationIdentifier = OperationIdentifierType::CHECKOUT_TEF_RESTARTED;
    request.source = DeviceType::MobilePos;
    request.macAddress = "00:1A:2B:3C:4D:5E";
    request.kernelVersionEmvCtlsInteracFlash = QString::fromUtf8("Versão 1");
    // This is 2^63 + 1. It does not fit a signed 64-bit number, and a double would round it to
    // 2^63, so the exact comparison below catches both conversions.
    request.totalCredit = 9223372036854775809ULL;
    request.totalVoucher = 7;
    request.capabilities = {true, -3};

    const json written = write(request);
    EXPECT_EQ(written.at("acquirerId"), "DaderaruRiz");
    EXPECT_EQ(written.at("operationIdentifier"), "CheckoutTefRestarted");
    EXPECT_EQ(written.at("source"), "MobilePos");
    EXPECT_EQ(written.at("macAddress"), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(written.at("kernelVersionEmvCtlsInteracFlash"), "Versão 1");
    // Above 2^63 the counter stays an unsigned number.
    EXPECT_TRUE(written.at("totalCredit").is_number_unsigned());
    EXPECT_EQ(written.at("totalCredit").get<quint64>(), 9223372036854775809ULL);
    EXPECT_EQ(written.at("totalVoucher"), 7);
    EXPECT_EQ(written.at("capabilities"), json::parse(R"({"supportsCtls": true, "displayType": -3})"));
    // Three enum words, 20 texts, 12 counters and the capabilities object make 36 keys; setting
    // fields must neither add nor drop one.
    EXPECT_EQ(written.size(), 3u + 20u + 12u + 1u);
}

TEST(StatisticsRequestJson, Words)
{
    const struct
    {
        OperationIdentifierType::CODE operation;
        const char *word;
    } operations[] = {
        {OperationIdentifierType::UNDEFINED, "Undefined"},
        {OperationIdentifierType::SHIFT_TURN, "ShiftTurn"},
        {OperationIdentifierType::CHECKOUT_TEF_RESTARTED, "CheckoutTefRestarted"},
        {OperationIdentifierType::PINPAD, "Pinpad"},
        {static_cast<OperationIdentifierType::CODE>(7), "Undefined"},
    };
    // The last case casts 7, which is none of the operations listed here, and still expects a
    // word: an unknown operation falls back to "Undefined" instead of failing the report.
    for (const auto &c : operations) {
        StatisticsRequest request;
        request.operationIdentifier = c.operation;
        EXPECT_EQ(write(request).at("operationIdentifier"), c.word);
    }

    // Unknown values do not share one fallback: a source becomes "Pinpad", the same as the
    // default, while an acquirer becomes null.
    StatisticsRequest unknown;
    unknown.source = static_cast<DeviceType::CODE>(9);
    unknown.acquirerId = static_cast<AcquirerEnum::CODE>(42);
    EXPECT_EQ(write(unknown).at("source"), "Pinpad");
    EXPECT_EQ(write(unknown).at("acquirerId"), json(nullptr));
}

TEST(StatisticsResponseJson, TableUpdateFlag)
{
    // A missing flag reads as false, so an answer without the key asks for no table update.
    EXPECT_FALSE(read<StatisticsResponse>(json::parse(R"({"success": true})")).needEmvTableUpdate);
    const auto update = read<StatisticsResponse>(json::parse(R"({"success": true, "needEmvTableUpdate": true})"));
    EXPECT_TRUE(update.success);
    EXPECT_TRUE(update.needEmvTableUpdate);

    // Once present, the flag must be a JSON boolean. The text "true", the number 1 and even null
    // are type errors, so null is not treated like an absent key here.
    for (const char *document : {R"({"needEmvTableUpdate": "true"})", R"({"needEmvTableUpdate": null})",
                                 R"({"needEmvTableUpdate": 1})", R"({"success": 1})", R"([])"})
        EXPECT_EQ(outcomeOf<StatisticsResponse>(json::parse(document)), Outcome::TypeError) << document;
}
