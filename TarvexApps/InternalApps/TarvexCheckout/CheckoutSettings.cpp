/*
 * An unset and an empty environment variable are treated alike: both give the built-in token.
 */
#include "CheckoutSettings.h"

#include <QtGlobal>

namespace tarvex {

QString CheckoutSettings::applicationToken()
{
    const QString configured = qEnvironmentVariable("TARVEX_CHECKOUT_APP_TOKEN");
    return configured.isEmpty() ? QStringLiteral("7294061538") : configured;
}

} // namespace tarvex
