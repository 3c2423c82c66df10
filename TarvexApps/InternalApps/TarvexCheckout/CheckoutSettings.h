#pragma once

#include <QString>

namespace tarvex {

// Settings of the checkout that a deployment may change.
class CheckoutSettings
{
public:
    // The application token sent with the initialisation: TARVEX_CHECKOUT_APP_TOKEN, or the
    // token the checkout has always sent. Never logged.
    static QString applicationToken();
};

} // namespace tarvex
