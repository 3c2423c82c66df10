// EMV chip processing: parameters, go-on-chip, finish-chip and kernel data. Each is one
// command; the PIN pad's status and the parsed data go back to the caller, who decides.

#include "TarvexPayment/Controller/Core/PaymentDevice.h"

namespace tarvex {

ChangeEmvParameterResponse PaymentDevice::changeEmvParameter(const ChangeEmvParameterRequest &request)
{
    ChangeEmvParameterResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;
    return sendCommand<ChangeEmvParameterResponse>(request);
}

GetEmvDataResponse PaymentDevice::getEmvData(const GetEmvDataRequest &request)
{
    GetEmvDataResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;
    return sendCommand<GetEmvDataResponse>(request);
}

GoOnChipResponse PaymentDevice::goOnChip(const GoOnChipRequest &request)
{
    GoOnChipResponse response;
    response.request = &request;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;
    return sendCommand<GoOnChipResponse>(request);
}

FinishChipResponse PaymentDevice::finishChip(const FinishChipRequest &request)
{
    FinishChipResponse response;
    response.request = &request;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;
    return sendCommand<FinishChipResponse>(request);
}

} // namespace tarvex
