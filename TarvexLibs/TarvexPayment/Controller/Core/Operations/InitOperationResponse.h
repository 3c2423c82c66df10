#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

namespace tarvex {

// What the payment library's initialisation hands to its host: the terminal-management answer
// of the activation (with the merchant and the administrator-password fields), the EMV tables the
// payment operations use from now on, and the PIN pad's terminal information. Each answer carries
// its own success flag; the tables stay empty when the initialisation loaded none.
struct InitOperationResponse
{
    TmsDataContracts::ActivationResponse activationResponse;
    TmsDataContracts::EmvTablesResponse emvTablesResponse;
    GetTerminalInfoResponse terminalInfo;
};

} // namespace tarvex
