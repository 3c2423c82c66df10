/*
 * Tells chip entries from the others and maps the two-character ABECS card type to an entry type.
 */
#include "TarvexCommon/Enums/EntryType.h"

namespace tarvex {

bool EntryType::isChip(const CODE &entryType)
{
    return entryType == EMV || entryType == CONTACTLESS_EMV;
}

EntryType::CODE EntryType::fromAbecs(const QString &abecsCardType)
{
    if (abecsCardType == QLatin1String("00"))
        return MAGNETIC_STRIPE;
    if (abecsCardType == QLatin1String("03"))
        return EMV;
    if (abecsCardType == QLatin1String("05"))
        return CONTACTLESS_MAGNETIC_STRIPE;
    if (abecsCardType == QLatin1String("06"))
        return CONTACTLESS_EMV;
    // Unlisted codes end here, as does an unpadded "3", because the comparison is exact.
    return NONE;
}

} // namespace tarvex
