/*
 * Makes each response start with ST_OK as its result.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

namespace tarvex {

BaseCommandResponse::BaseCommandResponse()
    : result(AbecsResult::ST_OK)
{
}

BaseCommandResponse::~BaseCommandResponse() = default;

} // namespace tarvex
