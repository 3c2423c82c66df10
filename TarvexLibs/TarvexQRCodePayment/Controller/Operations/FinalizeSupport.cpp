/*
 * Helpers for the closing steps of an operation, where a failure is logged instead of thrown.
 * writeRow reports the failure through its result as well, while runLogged leaves its caller no
 * sign of it.
 */
#include "TarvexQRCodePayment/Controller/Operations/FinalizeSupport.h"

#include "TarvexCommon/Errors/BaseMessage.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex::QRCodePayment {

bool writeRow(UnitOfWork &unitOfWork, Entities::Transaction &row, const QString &context)
{
    // An id of 0 marks a row not stored yet. The choice is kept from before the write, because an
    // insert gives the row its id and the log below names the kind of write.
    const bool update = row.getId() != 0;
    QString failure;
    try {
        if (update) {
            if (unitOfWork.Transactions()->update(row))
                return true;
            failure = QStringLiteral("update refused");
        } else {
            const InsertResult stored = unitOfWork.Transactions()->insert(row);
            if (stored)
                return true;
            failure = stored.error;
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    // The failure text is filled in last, so a percent sign in a database message cannot be taken
    // for a placeholder.
    qCritical().noquote() << QStringLiteral("%1: QR row not %2: NSU [%3], charge id [%4], chargeStatus [%5]: %6")
                                 .arg(context, update ? QStringLiteral("updated") : QStringLiteral("inserted"),
                                      row.getchargeNsu(), row.gettransactionId())
                                 .arg(row.getchargeStatus())
                                 .arg(failure);
    return false;
}

void runLogged(const QString &context, const std::function<void()> &action)
{
    try {
        action();
    } catch (const BaseMessage &e) {
        // BaseMessage has a handler of its own so that its error code reaches the log along with
        // the text.
        qCritical().noquote() << context << "failed:" << e.code << e.description();
    } catch (const std::exception &e) {
        qCritical().noquote() << context << "failed:" << e.what();
    } catch (...) {
        qCritical().noquote() << context << "failed";
    }
}

} // namespace tarvex::QRCodePayment
