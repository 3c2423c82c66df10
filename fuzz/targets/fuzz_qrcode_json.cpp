// JSON of the gateway's QR-code routes: the answer every route gives (envelope and charge), the
// charge and its transaction, and the charge request a point-of-sale program may hand in. The
// first byte picks the reader, the rest is the body.
//
// What must always hold:
// - a reader either reads the body or fails with one of the JSON library's exceptions;
// - every number it took is the number it was given: an amount is never cut, wrapped or
//   rounded (a fraction or a value out of range is refused);
// - what the writer writes reads back, and after that first cycle (which drops what only the
//   reader or only the writer knows, such as the request's "acquirer" and "acquirerCode")
//   writing and reading change nothing.

#include "FuzzSupport.h"

#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"
#include "TarvexQRCodePayment/Model/DataContracts/ChargeRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <string>

using namespace tarvex;
using nlohmann::json;

namespace {

bool nothingNormalised(const std::string &)
{
    return false;
}

template <typename T>
void roundTrip(const json &given)
{
    T value;
    if (fuzz::tryRead(given, value))
        fuzz::expectStable(given, value, nothingNormalised);
}

// The answer has no stable form of its own (the HTTP status is not in the JSON); its charge has.
void answer(const json &given)
{
    QRCodeDataContracts::QRCodeResponse response;
    if (!fuzz::tryRead(given, response) || !response.charge)
        return;
    fuzz::expectStable(given.at("charge"), *response.charge, nothingNormalised);
}

// Whatever amount the request took is the one in the body, and a whole one.
void chargeRequest(const json &given)
{
    QRCodeDataContracts::ChargeRequest request;
    if (!fuzz::tryRead(given, request))
        return;
    const json &amount = given.at("amount");
    FUZZ_CHECK(fuzz::sameNumber(amount, json(request.amount)),
               "amount " + amount.dump() + " read as " + std::to_string(request.amount));
    fuzz::expectStable(given, request, nothingNormalised);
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
    try {
        switch (data[0] % 4) {
        case 0:
            answer(given);
            break;
        case 1:
            roundTrip<QRCodeGatewayDataContracts::Charge>(given);
            break;
        case 2:
            roundTrip<QRCodeGatewayDataContracts::TransactionResult>(given);
            break;
        default:
            chargeRequest(given);
            break;
        }
    } catch (const std::exception &e) {
        // Only the JSON library's exceptions may leave a reader, and fuzz::tryRead takes those.
        fuzz::fail(__FILE__, __LINE__, "unexpected exception", e.what());
    }
    return 0;
}
