#include "TarvexCommon/Enums/AcquirerEnum.h"

#include "TarvexCommon/Json/JsonWordTable.h"

namespace tarvex {

AcquirerEnum::CODE AcquirerEnum::fromString(const QString &word)
{
    // A stored row names its acquirer by the JSON word; the comparison is exact.
    try {
        return static_cast<CODE>(Json::valueOfText(Json::acquirerWords(), word));
    } catch (...) {
        return UNDEFINED;
    }
}

} // namespace tarvex
