/*
 * Keeps what the device side reports to the host so that a test can check it afterwards. Both the
 * list of notifications and the device pointer sit behind one mutex, so a test may read them while
 * another thread is still notifying.
 */
#pragma once

// Host callbacks that remember what the device told the host, for the device and link tests.

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"

#include <QList>
#include <QString>

#include <mutex>

namespace tarvex::test {

struct Notification
{
    QString text;
    TransactionStatus::CODE status;
    AbecsCommandsEnum::CODE command;
};

class RecordingCallbacks : public CallbacksDummy
{
public:
    void setDevice(IPaymentDevice &device) override
    {
        std::lock_guard lock(m_mutex);
        // Kept as a plain pointer without ownership: the device must outlive its use through
        // device().
        m_device = &device;
    }

    std::optional<int> notify(const QString &text, TransactionStatus::CODE status,
                              AbecsCommandsEnum::CODE command) override
    {
        std::lock_guard lock(m_mutex);
        m_notifications.append({text, status, command});
        return 0;
    }

    QList<Notification> notifications() const
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock, so the caller's list does not change when more notifications
        // arrive.
        return m_notifications;
    }

    IPaymentDevice *device() const
    {
        std::lock_guard lock(m_mutex);
        return m_device;
    }

private:
    mutable std::mutex m_mutex;
    QList<Notification> m_notifications;
    IPaymentDevice *m_device = nullptr;
};

} // namespace tarvex::test
