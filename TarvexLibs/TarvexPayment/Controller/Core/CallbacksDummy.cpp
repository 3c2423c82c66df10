/*
 * Answers the host callbacks with no value and ignores what it is told, so an operation never
 * waits here for a user. The base class has the same defaults for all of these but setDevice,
 * which it leaves pure; deviceCanPrint is not overridden and stays false.
 */
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"

namespace tarvex {

CallbacksDummy::CallbacksDummy(QObject *parent)
    : IPaymentCallbacks(parent)
{
}

CallbacksDummy::~CallbacksDummy() = default;

void CallbacksDummy::setDevice(IPaymentDevice &)
{
}

std::optional<bool> CallbacksDummy::askConfirmation(const Entities::Transaction &)
{
    return std::nullopt;
}

std::optional<QString> CallbacksDummy::getClearData(const GetClearDataRequest &)
{
    return std::nullopt;
}

std::optional<int> CallbacksDummy::getMenuSelection(const GetMenuSelectionRequest &)
{
    return std::nullopt;
}

std::optional<int> CallbacksDummy::notify(const QString &, TransactionStatus::CODE, AbecsCommandsEnum::CODE)
{
    return std::nullopt;
}

void CallbacksDummy::printReceipt(const QStringList &, const QStringList &)
{
}

std::optional<int> CallbacksDummy::blinkLeds(int)
{
    return std::nullopt;
}

std::optional<int> CallbacksDummy::pinData(const QString &, int)
{
    return std::nullopt;
}

} // namespace tarvex
