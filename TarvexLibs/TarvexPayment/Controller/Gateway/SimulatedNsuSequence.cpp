/*
 * Hands out nine-digit simulated NSUs in rising order, such as 000000042, wrapping from the last
 * to 1 and skipping those the caller's or the stored check reports as held.
 */
#include "TarvexPayment/Controller/Gateway/SimulatedNsuSequence.h"

#include <utility>

namespace tarvex {

SimulatedNsuSequence::SimulatedNsuSequence(quint32 firstNsu)
    : m_next(firstNsu < 1 || firstNsu > kLastNsu ? 1 : firstNsu)
{
}

void SimulatedNsuSequence::setStoredNsuCheck(StoredNsuCheck check)
{
    m_stored = std::move(check);
}

QString SimulatedNsuSequence::take(const StoredNsuCheck &held)
{
    for (quint32 tried = 1;; ++tried) {
        const QString nsu = QString::number(m_next).rightJustified(9, QLatin1Char('0'));
        m_next = m_next >= kLastNsu ? 1 : m_next + 1;
        // Ends the search after one full round, returning the last candidate without checking it.
        if (tried >= kLastNsu)
            return nsu;
        // The cheap check first: the terminal's is a database query.
        if ((!held || !held(nsu)) && (!m_stored || !m_stored(nsu)))
            return nsu;
    }
}

} // namespace tarvex
