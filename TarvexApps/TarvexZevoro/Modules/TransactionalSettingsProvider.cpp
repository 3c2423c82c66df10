#include "TarvexZevoro/Modules/TransactionalSettingsProvider.h"

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

namespace tarvex {

namespace {
const QString kKey = QStringLiteral("transactional.shortReceiptEnabled");
}

TransactionalSettingsProvider::TransactionalSettingsProvider(UnitOfWork &unitOfWork) : m_unitOfWork(unitOfWork)
{
}

bool TransactionalSettingsProvider::shortReceipt() const
{
    return m_unitOfWork.configRepository()->valueBool(kKey, false);
}

void TransactionalSettingsProvider::setShortReceipt(bool enabled)
{
    if (enabled == shortReceipt())
        return;
    m_unitOfWork.configRepository()->setValueBool(kKey, enabled);
    emit shortReceiptChanged();
}

} // namespace tarvex
