#pragma once

#include "DeviceModules/card/CardEventSource.h"
#include "DeviceModules/devicemodules_export.h"

#include "TarvexCommon/Enums/CheckEventEventCode.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <memory>

namespace tarvex {

class PaymentFacade;

// "$CardProvider": waits on the PIN pad for a card (the launcher's home page opens the sale when
// one is inserted, swiped or tapped). One wait at a time; the waits run on the global thread pool
// and their outcome arrives as `cardEvent` or `canceledEvent`.
class DEVICEMODULES_EXPORT CardProvider : public QObject
{
    Q_OBJECT

public:
    explicit CardProvider(PaymentFacade &facade);
    explicit CardProvider(std::shared_ptr<CardEventSource> source);
    ~CardProvider() override;

    // Starts a card wait (stripe and chip, contactless when asked) unless one runs.
    Q_INVOKABLE void startCheckCardEvent(bool waitContactless = false);
    // Aborts a running card wait; touches the PIN pad only while one runs.
    Q_INVOKABLE QFuture<void> stopCheckCardEvent();
    // Shows the PIN pad's remove-card prompt.
    Q_INVOKABLE QFuture<void> removeCard();
    void setCheckingEvent(bool waiting) { m_waiting = waiting; }
    bool isCheckingEvent() const { return m_waiting; }

signals:
    void cardEvent(tarvex::CheckEventEventCode::CODE cardType);
    void canceledEvent();

private:
    std::shared_ptr<CardEventSource> m_source;
    std::atomic<bool> m_waiting{false};
    QFuture<void> m_wait;
};

} // namespace tarvex
