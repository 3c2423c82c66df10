#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <exception>

namespace tarvex {

// The error that ended a pool task of the apps, as an answer's error: a system error keeps its
// code and PIN-pad text, a PIN-pad result its code and text, anything else is the unexpected
// failure (-2000). The apps' tasks never let an exception leave the pool thread.
TARVEXZEVORO_EXPORT Models::Error taskError(const std::exception_ptr &error);

} // namespace tarvex
