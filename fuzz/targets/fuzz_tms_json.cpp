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

template <typename T>
bool tryRead(const json &given, T &value)
{
    try {
        from_json(given, value);
        return true;
    } catch (const json::exception &) {
        return false;
    }
}

template <typename T>
json rewritten(const json &written)
{
    T back;
    try {
        from_json(json::parse(written.dump()), back);
    } catch (const json::exception &e) {
        fuzz::fail(__FILE__, __LINE__, "written value does not read back", written.dump() + "\n" + e.what());
    }
    json again;
    to_json(again, back);
    return again;
}

// Read, written, read back and written again. The first cycle may drop what a list held as an
// unknown word (written as null, and null entries are skipped when a list is read); from then on
// writing and reading change nothing.
template <typename T>
void roundTrip(const json &given)
{
    T value;
    if (!tryRead(given, value))
        return;
    json written;
    to_json(written, value);
    fuzz::expectNumbersKept(given, written, normalised);
    const json stored = rewritten<T>(written);
    fuzz::expectNumbersKept(written, stored, normalised);
    const json storedAgain = rewritten<T>(stored);
    FUZZ_CHECK(storedAgain == stored, "stored " + stored.dump() + "\nread back as " + storedAgain.dump());
}

// Answers that are only read.
template <typename T>
void readOnly(const json &given)
{
    T value;
    (void)tryRead(given, value);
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
