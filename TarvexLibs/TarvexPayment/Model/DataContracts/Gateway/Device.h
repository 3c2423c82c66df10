#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tarvex {

class GetTerminalInfoResponse;

namespace GatewayDataContracts {

// The terminal block of the charge, cancel, reversal and denial-advice bodies: the PIN pad's
// identity and kernel versions, and the payment library's version.
struct TARVEXPAYMENT_EXPORT Device
{
    Device();

    // Copies the PIN pad's identity texts; tefVersion and supportReferral keep their values.
    Device &operator=(const GetTerminalInfoResponse &terminalInfo);

    QString abecsVersion;
    QString osVersion;
    QString manufacturerVersion;
    QString manufacturer;
    QString model;
    QString serialNumber;
    QString emvKernelVersion;
    QString contactlessEmvKernelVersion;
    QString amexContactlessEmvKernelVersion;
    QString discoverEloContactlessEmvKernelVersion;
    QString masterCardContactlessEmvKernelVersion;
    QString pureContactlessEmvKernelVersion;
    QString visaContactlessEmvKernelVersion;
    // The payment library's version without any "v".
    QString tefVersion;
    // The terminal may run a referral for this payment.
    bool supportReferral = false;
};

// All keys always present; texts as null when empty.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const Device &device);

} // namespace GatewayDataContracts
} // namespace tarvex
