#include "TarvexCommon/Enums/DeviceType.h"

#include "TarvexCommon/Json/JsonWordTable.h"

namespace tarvex {

QString DeviceType::toString(CODE deviceType)
{
    // The same word the JSON contracts write, so the "source" header and the bodies agree.
    try {
        return Json::wordText(Json::deviceTypeWords(), deviceType);
    } catch (...) {
        return QString();
    }
}

} // namespace tarvex
