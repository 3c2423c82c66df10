// JSON from the acquirer gateway (charge, cancellation, confirmation and denial-advice answers,
// the card inside them) and from point-of-sale programs (the public pay request, and the init and
// menu requests of the local API). The first byte
// picks the reader, the rest is the body.
//
// What must always hold:
// - a reader either reads the body or fails with one of the JSON library's exceptions;
// - every number it took is the number it was given: what the writer writes back at the same
//   place is the same value (never wrapped, cut down or rounded);
// - what the writer writes reads back, and after that first cycle (which may drop list entries
//   holding unknown words) writing and reading change nothing;
// - the pay request's counts and amounts are the values in the body;
// - the menu's time-out is the number in the body, and the init request's switches are the
//   booleans in the body (or their defaults).

#include "FuzzSupport.h"

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/Card.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ConfirmationContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/DeniedAdviceContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/HttpApiContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <string>

using namespace tarvex;
using namespace tarvex::GatewayDataContracts;
using nlohmann::json;

namespace {

// Increments are sorted by their time when read, so their places change on purpose.
bool reordered(const std::string &key)
{
    return key == "preAuthorizations";
}

void charge(const json &given)
{
    ChargeResponse response;
    if (fuzz::tryRead(given, response))
        fuzz::expectStable(given, response, reordered);
}

// The cancellation and confirmation answers have no writer of their own; their charge has.
template <typename Response>
void answerWithCharge(const json &given)
{
    Response response;
    if (!fuzz::tryRead(given, response) || !response.charge)
        return;
    fuzz::expectStable(given.at("charge"), *response.charge, reordered);
}

void card(const json &given)
{
    Card value;
    if (fuzz::tryRead(given, value))
        fuzz::expectStable(given, value, reordered);
}

void deniedAdvice(const json &given)
{
    DeniedAdviceResponse response;
    if (fuzz::tryRead(given, response))
        fuzz::expectNumbersKept(given, json(response), reordered);
}

void payRequest(const json &given)
{
    LibDataContracts::PayRequest request;
    if (!fuzz::tryRead(given, request))
        return;
    const auto kept = [&](const char *key, const json &read) {
        if (given.contains(key) && given.at(key).is_number())
            FUZZ_CHECK(fuzz::sameNumber(given.at(key), read),
                       std::string(key) + " " + given.at(key).dump() + " read as " + read.dump());
    };
    kept("amount", request.amount);
    FUZZ_CHECK(request.amount > 0, "an amount of 0 was taken");
    kept("boardingAmount", request.boardingAmount);
    kept("installmentNumber", request.installmentNumber);
    kept("currency", request.currency);
    FUZZ_CHECK(request.currency >= 0, "negative currency " + std::to_string(request.currency));
    kept("paymentPlan", request.paymentPlan);
    kept("cyclesToSkip", request.cyclesToSkip);
}

void initRequest(const json &given)
{
    LibDataContracts::InitRequest request;
    if (!fuzz::tryRead(given, request))
        return;
    FUZZ_CHECK(request.contactless == given.value("contactless", true), "contactless not as given");
    FUZZ_CHECK(request.enableUserInput == given.value("enableUserInput", false), "enableUserInput not as given");
}

void menuRequest(const json &given)
{
    LibDataContracts::MenuRequest request;
    if (!fuzz::tryRead(given, request))
        return;
    FUZZ_CHECK(fuzz::sameNumber(given.at("timeout"), request.timeout),
               "timeout " + given.at("timeout").dump() + " read as " + std::to_string(request.timeout));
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
        switch (data[0] % 8) {
        case 0:
            charge(given);
            break;
        case 1:
            answerWithCharge<CancelResponse>(given);
            break;
        case 2:
            answerWithCharge<ConfirmationResponse>(given);
            break;
        case 3:
            deniedAdvice(given);
            break;
        case 4:
            card(given);
            break;
        case 5:
            payRequest(given);
            break;
        case 6:
            initRequest(given);
            break;
        default:
            menuRequest(given);
            break;
        }
    } catch (const std::exception &e) {
        // Only the JSON library's exceptions may leave a reader, and fuzz::tryRead takes those.
        fuzz::fail(__FILE__, __LINE__, "unexpected exception", e.what());
    }
    return 0;
}
