/*
 * One mutex orders request() and closeForCharge(), so whichever gets it first decides: the abort
 * is kept or the charge may leave, not both.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayAbortState.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QDebug>

namespace tarvex {

bool PayAbortState::request()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    requested = true;
    return true;
}

bool PayAbortState::closeForCharge()
{
    std::lock_guard lock(m_mutex);
    if (requested)
        return false;
    m_closed = true;
    return true;
}

void PayAbortState::reopenForNextAttempt()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

void PayAbortState::endIfRequested() const
{
    // Read without the mutex: the flag is atomic and no method of this class clears it.
    if (requested) {
        qInfo() << "The payment ends: it was aborted";
        throw AbecsResult(AbecsResult::ST_CANCEL);
    }
}

} // namespace tarvex
