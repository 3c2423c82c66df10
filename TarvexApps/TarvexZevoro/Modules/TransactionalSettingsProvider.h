#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

#include <optional>

namespace tarvex {

class UnitOfWork;

// "$TransactionalSettingsProvider": the short-receipt option of the sale screens, kept under
// "transactional.shortReceiptEnabled" (the payment library reads the same key when it chooses
// the receipt form). Every change is written through at once; the constructor applies the
// stored value, so the key exists from the first start on.
class TARVEXZEVORO_EXPORT TransactionalSettingsProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shortReceipt READ shortReceiptEnabled WRITE switchShortReceipt NOTIFY shortReceiptChanged)
public:
    static constexpr const char *shortReceiptKey = "transactional.shortReceiptEnabled";

    explicit TransactionalSettingsProvider(UnitOfWork &unitOfWork);

    bool shortReceiptEnabled() const { return m_shortReceipt.value_or(false); }
    // Applies the stored value again.
    void init();

public slots:
    // Stores and announces a value that differs from the current one; the same value does
    // nothing.
    virtual void switchShortReceipt(bool on);

signals:
    void shortReceiptChanged();

private:
    bool storedValue() const;

    UnitOfWork &m_unitOfWork;
    std::optional<bool> m_shortReceipt;
};

} // namespace tarvex
