/*
 * Lets another thread stop a running payment and wait for the fate of its charge. The mutex guards
 * the flag, the thread and the result, and is released before each signal, so that a slot may call
 * back in. After start, the payment must reach settle on every path, or the aborting caller stays
 * in its loop.
 */
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QDebug>
#include <QEventLoop>
#include <QThread>

namespace tarvex {

QRCodePayAbort::QRCodePayAbort() = default;

QRCodePayAbort::~QRCodePayAbort() = default;

std::optional<bool> QRCodePayAbort::abort(const std::function<void()> &beforeWait)
{
    // Connected before the state is read, so that the settlement cannot slip past.
    QEventLoop loop;
    connect(this, &QRCodePayAbort::settled, &loop, &QEventLoop::quit);
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = !m_requested;
        m_requested = true;
        // On the payment's own thread, waiting would block the very code that has to settle.
        if (!m_paymentThread || m_paymentThread == QThread::currentThread())
            return std::nullopt;
        if (m_withdrawn)
            return m_withdrawn;
    }
    // A repeated abort signals nothing new but still waits for the result.
    if (first)
        emit abortRequested();
    if (beforeWait)
        beforeWait();
    loop.exec();
    std::lock_guard lock(m_mutex);
    return m_withdrawn;
}

bool QRCodePayAbort::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void QRCodePayAbort::start()
{
    std::lock_guard lock(m_mutex);
    m_paymentThread = QThread::currentThread();
}

void QRCodePayAbort::endIfRequested() const
{
    if (requested()) {
        qInfo() << "The QR-code payment ends: it was aborted";
        throw AbecsResult(AbecsResult::ST_CANCEL);
    }
}

void QRCodePayAbort::settle(bool withdrawn)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_withdrawn)
            return;
        m_withdrawn = withdrawn;
    }
    emit settled();
}

} // namespace tarvex
