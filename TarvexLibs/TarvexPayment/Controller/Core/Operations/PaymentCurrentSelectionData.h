#pragma once

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

namespace tarvex {

// One candidate (acquirer table, product, BIN range and, for a chip read, AID) for the card of
// a payment. All members point into the EMV tables and merchant record of the stored
// initialisation answer, which outlive the payment, so a candidate is a small value that is
// copied freely. acquirerSettings is null when the merchant has no setting for the acquirer;
// aid is null for every entry mode but chip.
struct PaymentCurrentSelectionData
{
    const TmsDataContracts::AcquirerEmvTable *acquirerEmvTable = nullptr;
    const TmsDataContracts::AcquirerSetting *acquirerSettings = nullptr;
    const TmsDataContracts::Product *product = nullptr;
    const TmsDataContracts::BinRange *binRange = nullptr;
    const TmsDataContracts::Aid *aid = nullptr;

    bool operator==(const PaymentCurrentSelectionData &) const = default;
};

} // namespace tarvex
