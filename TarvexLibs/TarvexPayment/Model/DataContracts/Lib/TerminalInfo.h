#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tarvex {

class GetTerminalInfoResponse;

namespace Models {

// The PIN pad's identity as the payment library shows it to hosts; also stored as JSON under
// the configuration key "terminalInfo".
struct TARVEXPAYMENT_EXPORT TerminalInfo
{
    TerminalInfo() = default;
    explicit TerminalInfo(const GetTerminalInfoResponse &terminalInfo);

    QString model;
    QString osVersion;
    QString specVersion;
    QString serialNumber;
    QString manufacturer;
    QString manufacturerVersion;
    bool contactlessSupported = false;
    // The kernel versions are not written to JSON.
    QString kernelVersion;
    QString contactlessVersion;
    QString amexContactlessVersion;
    QString discoverContactlessVersion;
    QString masterContactlessVersion;
    QString visaContactlessVersion;
    QString pureContactlessVersion;
};

// The six identity texts and "contactlessSupported"; never the kernel versions.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const TerminalInfo &terminalInfo);

} // namespace Models
} // namespace tarvex
