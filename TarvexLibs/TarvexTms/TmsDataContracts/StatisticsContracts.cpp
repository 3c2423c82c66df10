/*
 * Writes the usage report to JSON and reads the service's answer. The request writer adds its
 * members to the object it is given, turns the report's occasion into a word through a table, and
 * hands the capabilities to their own to_json. The answer's reader fills the base-class part first
 * and then its one extra flag.
 */
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::TmsDataContracts {

namespace {

// Words for the occasion of a report. A new enumerator needs a row here to go out under its own
// word.
Json::WordTable operationIdentifierWords()
{
    // Static storage keeps the rows alive after the return, so a table that refers to them stays
    // valid.
    static constexpr Json::WordRow rows[] = {
        Json::WordRow::string(OperationIdentifierType::UNDEFINED, "Undefined"),
        Json::WordRow::string(OperationIdentifierType::SHIFT_TURN, "ShiftTurn"),
        Json::WordRow::string(OperationIdentifierType::CHECKOUT_TEF_RESTARTED, "CheckoutTefRestarted"),
        Json::WordRow::string(OperationIdentifierType::PINPAD, "Pinpad"),
    };
    return rows;
}

} // namespace

void to_json(nlohmann::json &j, const Capabilities &capabilities)
{
    j = nlohmann::json::object();
    j["supportsCtls"] = capabilities.supportsCtls;
    // Widened from 8 bits to a plain int, which keeps the sign and makes it go out as a JSON
    // number.
    j["displayType"] = static_cast<int>(capabilities.displayType);
}

void to_json(nlohmann::json &j, const StatisticsRequest &r)
{
    // Only a null j is replaced. Members already in an object are kept, apart from those with the
    // same keys, which are overwritten; an array or a plain value makes the first j[...] throw.
    if (j.is_null())
        j = nlohmann::json::object();
    j["acquirerId"] = r.acquirerId;
    // j[...] creates the member, and writeWord fills it in place.
    Json::writeWord(j["operationIdentifier"], operationIdentifierWords(), r.operationIdentifier);
    j["source"] = r.source;
    j["macAddress"] = r.macAddress;
    j["tefVersion"] = r.tefVersion;
    j["checkoutModel"] = r.checkoutModel;
    j["pinpadModel"] = r.pinpadModel;
    j["pinpadAppVersion"] = r.pinpadAppVersion;
    j["abecsVersion"] = r.abecsVersion;
    j["checkOutId"] = r.checkOutId;
    j["terminalSerialNumber"] = r.terminalSerialNumber;
    j["osCheckoutVersion"] = r.osCheckoutVersion;
    j["clientVersion"] = r.clientVersion;
    j["kernelVersionIcc"] = r.kernelVersionIcc;
    j["kernelVersionContactless"] = r.kernelVersionContactless;
    j["kernelVersionEmvCtlsPayPassMasterCard"] = r.kernelVersionEmvCtlsPayPassMasterCard;
    j["kernelVersionEmvCtlsPayWaveVisa"] = r.kernelVersionEmvCtlsPayWaveVisa;
    j["kernelVersionEmvCtlsAmericanExpress"] = r.kernelVersionEmvCtlsAmericanExpress;
    j["kernelVersionEmvCtlsDiscover"] = r.kernelVersionEmvCtlsDiscover;
    j["kernelVersionEmvCtlsPure"] = r.kernelVersionEmvCtlsPure;
    j["kernelVersionEmvCtlsJcb"] = r.kernelVersionEmvCtlsJcb;
    j["kernelVersionEmvCtlsUnionPayQuickPass"] = r.kernelVersionEmvCtlsUnionPayQuickPass;
    j["kernelVersionEmvCtlsInteracFlash"] = r.kernelVersionEmvCtlsInteracFlash;
    // The counters are copied as they stand, zeros included. Nothing is reset here, so starting a
    // new counting period is up to the caller.
    j["totalMagneticCardReadings"] = r.totalMagneticCardReadings;
    j["totalIccInserted"] = r.totalIccInserted;
    j["totalContactlessEmvInserted"] = r.totalContactlessEmvInserted;
    j["totalTransactionsDeniedOffline"] = r.totalTransactionsDeniedOffline;
    j["totalTransactionsInitiated"] = r.totalTransactionsInitiated;
    j["totalTransactionsCompleted"] = r.totalTransactionsCompleted;
    j["totalReversals"] = r.totalReversals;
    j["totalCredit"] = r.totalCredit;
    j["totalDebit"] = r.totalDebit;
    j["totalCancelations"] = r.totalCancelations;
    j["totalPreAuthorizations"] = r.totalPreAuthorizations;
    j["totalVoucher"] = r.totalVoucher;
    j["capabilities"] = r.capabilities;
}

// Defined out of line so that the class's virtual table has one home in this library.
StatisticsResponse::~StatisticsResponse() = default;

void from_json(const nlohmann::json &j, StatisticsResponse &response)
{
    // The cast selects the base class's conversion. Without it the call would find this same
    // function again and recurse without end.
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    // An answer without the key counts as no update needed.
    response.needEmvTableUpdate = j.value("needEmvTableUpdate", false);
}

} // namespace tarvex::TmsDataContracts
