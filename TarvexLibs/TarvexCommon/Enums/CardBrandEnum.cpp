#include "TarvexCommon/Enums/CardBrandEnum.h"

#include "TarvexCommon/Json/JsonWordTable.h"

namespace tarvex {

QString CardBrandEnum::toString(CODE brand)
{
    // The receipt shows the word the JSON contracts carry in "brand".
    try {
        return Json::wordText(Json::cardBrandWords(), brand);
    } catch (...) {
        return QString();
    }
}

} // namespace tarvex
