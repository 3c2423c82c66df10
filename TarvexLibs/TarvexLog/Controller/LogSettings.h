#pragma once

#include "TarvexLog/tarvexlog_export.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <memory>

namespace tarvex {

// The debug window of the "logging" setting: debug and info output is on while enable is set.
struct TARVEXLOG_EXPORT DebugInfo
{
    bool enable = false;
    QDateTime enableStart;
    QDateTime enableEnd;
};

// The contents of the configuration key "logging".
struct TARVEXLOG_EXPORT LogSettings
{
    std::shared_ptr<DebugInfo> debugInfo;
};

// Dates travel as Qt's ISO form with milliseconds; an invalid date is null.
TARVEXLOG_EXPORT void to_json(nlohmann::json &j, const DebugInfo &info);
// Every key is required: a missing one throws out_of_range, a wrong type throws type_error.
TARVEXLOG_EXPORT void from_json(const nlohmann::json &j, DebugInfo &info);
TARVEXLOG_EXPORT void to_json(nlohmann::json &j, const LogSettings &settings);
// Anything but an object with a non-null "debugInfo" reads as no debug window.
TARVEXLOG_EXPORT void from_json(const nlohmann::json &j, LogSettings &settings);

} // namespace tarvex
