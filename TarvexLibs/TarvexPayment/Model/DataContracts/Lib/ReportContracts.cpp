/*
 * Defines the virtual destructors of the two report answers out of line.
 */
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"

namespace tarvex::LibDataContracts {

ReportResponse::~ReportResponse() = default;
SummarizedReportResponse::~SummarizedReportResponse() = default;

} // namespace tarvex::LibDataContracts
