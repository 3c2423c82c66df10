#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <functional>

namespace tarvex {

// The NSUs a simulated gateway hands out: nine digits counting up, from 999999999 round to 1,
// never one the stored-NSU check finds (a terminal's earlier run may hold it). Where each
// simulator starts is its own choice. Not thread-safe: its simulator's lock guards it.
class TARVEXPAYMENT_EXPORT SimulatedNsuSequence
{
public:
    // Whether the terminal holds a row with this NSU (nine digits).
    using StoredNsuCheck = std::function<bool(const QString &nsu)>;

    static constexpr quint32 kLastNsu = 999999999;

    // Counts up from `firstNsu`; from 1 when it lies outside 1 to kLastNsu.
    explicit SimulatedNsuSequence(quint32 firstNsu);

    // From now on an NSU the check finds stored is skipped, never handed out.
    void setStoredNsuCheck(StoredNsuCheck check);
    // The next NSU neither stored nor `held` (the simulator's own charges, when given). Should
    // every NSU be taken, it gives up after one round and hands out the next one all the same.
    QString take(const StoredNsuCheck &held = {});

private:
    quint32 m_next;
    StoredNsuCheck m_stored;
};

} // namespace tarvex
