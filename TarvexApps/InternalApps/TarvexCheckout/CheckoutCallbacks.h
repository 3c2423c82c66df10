#pragma once

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include <condition_variable>
#include <mutex>

namespace tarvex {

class MainWindow;

// The payment library's prompts as desktop dialogs. The library asks on the thread that runs
// the facade operation; the question is handed to the window's thread through the window's
// start signals and the calling thread waits until the window's finished signal brings the
// answer. Once released (the window is closing) a parked prompt returns at once without an
// answer and no new one is shown.
class CheckoutCallbacks : public IPaymentCallbacks
{
    Q_OBJECT

public:
    explicit CheckoutCallbacks(MainWindow &window);
    ~CheckoutCallbacks() override;

    void setDevice(IPaymentDevice &device) override;
    // The chosen option counted from 1, or 0 when the user gave no choice; no value only once
    // released.
    std::optional<int> getMenuSelection(const GetMenuSelectionRequest &request) override;
    // What the user typed, possibly empty; no value only once released.
    std::optional<QString> getClearData(const GetClearDataRequest &request) override;

    // Wakes a parked prompt without an answer and refuses every later one.
    void release();
    bool isReleased() const;

private:
    MainWindow &m_window;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_released = false;
};

} // namespace tarvex
