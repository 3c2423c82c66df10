#pragma once

#include <QString>

#include <functional>

namespace tarvex {

class UnitOfWork;

namespace Entities {
class Transaction;
}

namespace QRCodePayment {

// Writes a QR row: updated in place when it has a database id, inserted otherwise (and then
// given its id). A write that fails, or throws, is logged at critical level with the row's NSU
// and charge id, so the charge can be reconciled with the gateway; the result tells whether the
// row is stored. Never throws.
bool writeRow(UnitOfWork &unitOfWork, Entities::Transaction &row, const QString &context);

// Runs one part of a finalize step. Whatever it throws is logged at critical level and goes no
// further: the operation's answer is already decided, and nothing there may end the process.
void runLogged(const QString &context, const std::function<void()> &action);

} // namespace QRCodePayment
} // namespace tarvex
