#pragma once

// PLACEHOLDER until the device modules are built: "$TransactionalSettingsProvider", the short
// receipt option kept under "transactional.shortReceiptEnabled".

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

namespace tarvex {

class UnitOfWork;

class TARVEXZEVORO_EXPORT TransactionalSettingsProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shortReceipt READ shortReceipt WRITE setShortReceipt NOTIFY shortReceiptChanged)
public:
    explicit TransactionalSettingsProvider(UnitOfWork &unitOfWork);
    bool shortReceipt() const;
    void setShortReceipt(bool enabled);
signals:
    void shortReceiptChanged();
private:
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
