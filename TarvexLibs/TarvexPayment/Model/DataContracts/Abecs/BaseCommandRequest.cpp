/*
 * Holds the virtual destructor for deleting requests through their base.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"

namespace tarvex {

BaseCommandRequest::~BaseCommandRequest() = default;

} // namespace tarvex
