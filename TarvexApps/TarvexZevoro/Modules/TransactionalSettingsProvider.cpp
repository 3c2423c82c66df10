/*
 * Keeps a cached option in step with the config repository. Reads go through storedValue, and
 * changes go through switchShortReceipt, which writes the store before the cache and the signal.
 */
#include "TarvexZevoro/Modules/TransactionalSettingsProvider.h"

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

namespace tarvex {

TransactionalSettingsProvider::TransactionalSettingsProvider(UnitOfWork &unitOfWork) : m_unitOfWork(unitOfWork)
{
    switchShortReceipt(storedValue());
}

bool TransactionalSettingsProvider::storedValue() const
{
    return m_unitOfWork.configRepository()->valueBool(QString::fromLatin1(shortReceiptKey), false);
}

void TransactionalSettingsProvider::init()
{
    switchShortReceipt(storedValue());
}

void TransactionalSettingsProvider::switchShortReceipt(bool on)
{
    // An empty optional equals neither true nor false, so the constructor's call gets past this
    // test even with false, and writes the key.
    if (m_shortReceipt == on)
        return;
    m_unitOfWork.configRepository()->setValueBool(QString::fromLatin1(shortReceiptKey), on);
    m_shortReceipt = on;
    emit shortReceiptChanged();
}

} // namespace tarvex
