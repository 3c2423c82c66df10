// JSON from the terminal-management service: the activation answer and body, the EMV tables
// with their products, currencies, tax plans and pre-payment conditions, and the checkout,
// asset, update and statistics answers. The first byte picks the reader, the rest is the body.
//
// What must always hold:
// - a reader either reads the document or fails with one of the JSON library's exceptions;
// - every number it took is the number it was given, wherever the writer writes it back at the
//   same place (the documented normalisations excepted);
// - what the writer writes reads back, and after that first cycle (which may drop list entries
//   holding unknown words) writing and reading change nothing: the stored tables and merchant
//   data are read and written this way all day.

#include "FuzzSupport.h"

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsDataContracts/Currency.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"
#include "TarvexTms/TmsDataContracts/PrePaymentConditions.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"
#include "TarvexTms/TmsDataContracts/TaxPlanContracts.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

using namespace tarvex::TmsDataContracts;
using nlohmann::json;

namespace {

// Values the readers change on purpose: BIN bounds become 10-digit numbers, a key slot's
// priority keeps its byte (-1 is written as 255), and key slots and AIDs are sorted or filtered,
// which moves the numbers behind them.
bool normalised(const std::string &key)
{
    return key == "begin" || key == "end" || key == "priority" || key == "encryption" || key == "aids";
}

// Read, then written and read back until nothing changes.
template <typename T>
void roundTrip(const json &given)
{
    T value;
    if (fuzz::tryRead(given, value))
        fuzz::expectStable(given, value, normalised);
}

// Answers that are only read.
template <typename T>
void readOnly(const json &given)
{
    T value;
    (void)fuzz::tryRead(given, value);
}

const std::vector<std::function<void(const json &)>> &readers()
{
    static const std::vector<std::function<void(const json &)>> all = {
        roundTrip<ActivationResponse>,
        roundTrip<ActivationRequestBodyContract>,
        roundTrip<EmvTablesResponse>,
        roundTrip<AcquirerEmvTable>,
        roundTrip<Aid>,
        roundTrip<Encryption>,
        roundTrip<Product>,
        roundTrip<PaymentTypeSchema>,
        roundTrip<QRCode>,
        roundTrip<Currency>,
        roundTrip<TaxPlan>,
        roundTrip<PrePaymentConditions>,
        roundTrip<Merchant>,
        readOnly<CheckoutResponse>,
        readOnly<CreateCheckoutActivationMfaResponse>,
        readOnly<DownloadAssetsResponse>,
        readOnly<UpdateResponse>,
        readOnly<StatisticsResponse>,
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const json given = json::parse(data + 1, data + size, nullptr, false);
    if (given.is_discarded())
        return 0;
    const auto &all = readers();
    try {
        all[data[0] % all.size()](given);
    } catch (const std::exception &e) {
        fuzz::fail(__FILE__, __LINE__, "unexpected exception", e.what());
    }
    return 0;
}
