#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <memory>
#include <utility>

namespace tarvex {

// The pay request as the pay chain sees it: the host's request, the terminal's EMV tables and
// merchant (both owned by the facade's stored initialisation answer, which outlives the
// payment) and the card event the facade may have kept from an earlier card wait. Steps may
// change the request's own fields (the contactless permission, the justified original NSU).
struct PayOperationRequest : public LibDataContracts::PayRequest
{
    PayOperationRequest(const LibDataContracts::PayRequest &request,
                        const TmsDataContracts::EmvTablesResponse &emvTables,
                        const TmsDataContracts::Merchant &merchant,
                        std::unique_ptr<CheckEventResponse> checkEventResponse = {})
        : LibDataContracts::PayRequest(request),
          emvTables(emvTables),
          merchant(merchant),
          checkEventResponse(std::move(checkEventResponse))
    {
    }

    const TmsDataContracts::EmvTablesResponse &emvTables;
    const TmsDataContracts::Merchant &merchant;
    // Handed to the card-event step on the first run of the chain, then empty.
    std::unique_ptr<CheckEventResponse> checkEventResponse;
};

} // namespace tarvex
