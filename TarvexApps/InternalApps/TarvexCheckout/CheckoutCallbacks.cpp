/*
 * Turns a dialog shown on another thread into a blocking call. Each prompt connects a handler to
 * the window's finished signal, emits the start signal and sleeps until the handler stores an
 * answer or release() sets the flag. One mutex guards both the flag and the answers.
 */
#include "CheckoutCallbacks.h"

#include "MainWindow.h"

#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <memory>

namespace tarvex {

CheckoutCallbacks::CheckoutCallbacks(MainWindow &window) : IPaymentCallbacks(nullptr), m_window(window) {}

CheckoutCallbacks::~CheckoutCallbacks() = default;

void CheckoutCallbacks::setDevice(IPaymentDevice &) {}

std::optional<int> CheckoutCallbacks::getMenuSelection(const GetMenuSelectionRequest &request)
{
    // Shared with the handler, which may still run while this call returns after a release.
    auto answer = std::make_shared<std::optional<int>>();
    std::unique_lock lock(m_mutex);
    if (m_released)
        return std::nullopt;
    // The handler takes the same mutex, so an answer given before the wait begins is kept.
    const QMetaObject::Connection connection = connect(
        &m_window, &MainWindow::getMenuSelectionFinished, this,
        [this, answer](int index) {
            // The direct connection runs this on the thread that emits the signal; it can take the
            // mutex because wait() gives it up while the caller sleeps.
            std::lock_guard handlerLock(m_mutex);
            *answer = index + 1;
            m_answered.notify_all();
        },
        Qt::DirectConnection);
    emit m_window.startGetMenuSelection(request.title, request.options);
    m_answered.wait(lock, [&] { return answer->has_value() || m_released; });
    disconnect(connection);
    // The window's index -1 has become 0 by now, and its index 0 has become 1.
    return *answer;
}

std::optional<QString> CheckoutCallbacks::getClearData(const GetClearDataRequest &request)
{
    auto answer = std::make_shared<std::optional<QString>>();
    std::unique_lock lock(m_mutex);
    if (m_released)
        return std::nullopt;
    const QMetaObject::Connection connection = connect(
        &m_window, &MainWindow::getClearDataFinished, this,
        [this, answer](const QString &data) {
            std::lock_guard handlerLock(m_mutex);
            *answer = data;
            m_answered.notify_all();
        },
        Qt::DirectConnection);
    // An absent limit goes out as 0, which the window's size checks treat as no limit.
    emit m_window.startGetClearData(static_cast<int>(request.code), request.minSize.value_or(0),
                                    request.maxSize.value_or(0), request.timeout.value_or(0), request.description,
                                    request.title);
    m_answered.wait(lock, [&] { return answer->has_value() || m_released; });
    disconnect(connection);
    return *answer;
}

void CheckoutCallbacks::release()
{
    std::lock_guard lock(m_mutex);
    // Set under the mutex, so a prompt cannot test the flag, miss the wake-up and then sleep.
    m_released = true;
    m_answered.notify_all();
}

bool CheckoutCallbacks::isReleased() const
{
    std::lock_guard lock(m_mutex);
    return m_released;
}

} // namespace tarvex
