/*
 * Gives every callback but setDevice a default meaning that the host takes no part: no value,
 * nothing printed, no printer. A derived class overrides only what its host can serve, and callers
 * must tell an empty optional from a real answer such as false or 0.
 */
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

namespace tarvex {

IPaymentCallbacks::IPaymentCallbacks(QObject *parent)
    : QObject(parent)
{
}

IPaymentCallbacks::~IPaymentCallbacks() = default;

bool IPaymentCallbacks::deviceCanPrint()
{
    return false;
}

std::optional<bool> IPaymentCallbacks::askConfirmation(const Entities::Transaction &)
{
    return std::nullopt;
}

std::optional<QString> IPaymentCallbacks::getClearData(const GetClearDataRequest &)
{
    return std::nullopt;
}

std::optional<int> IPaymentCallbacks::getMenuSelection(const GetMenuSelectionRequest &)
{
    return std::nullopt;
}

std::optional<int> IPaymentCallbacks::notify(const QString &, TransactionStatus::CODE, AbecsCommandsEnum::CODE)
{
    return std::nullopt;
}

void IPaymentCallbacks::printReceipt(const QStringList &, const QStringList &)
{
}

std::optional<int> IPaymentCallbacks::blinkLeds(int)
{
    return std::nullopt;
}

std::optional<int> IPaymentCallbacks::pinData(const QString &, int)
{
    return std::nullopt;
}

} // namespace tarvex
