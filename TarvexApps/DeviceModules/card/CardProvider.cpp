/*
 * Runs the blocking card wait on the thread pool and reports its outcome by signal. An atomic flag
 * admits one wait at a time and tells the stop call and the destructor whether there is something
 * to abort. An abort is a separate call to the source, made while the wait still blocks its own
 * thread.
 */
#include "DeviceModules/card/CardProvider.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

CardProvider::CardProvider(PaymentFacade &facade) : CardProvider(CardEventSource::of(facade))
{
}

CardProvider::CardProvider(std::shared_ptr<CardEventSource> source) : QObject(nullptr), m_source(std::move(source))
{
    // The signals are emitted from a pool thread, and queued delivery needs the event's type
    // registered.
    qRegisterMetaType<CheckEventEventCode::CODE>("CheckEventEventCode::CODE");
    qRegisterMetaType<QFuture<void>>("QFuture<void>");
}

CardProvider::~CardProvider()
{
    // The abort comes first because the wait blocks inside checkEvent; waiting first could hang.
    // The task uses this object, so it must end before the members go.
    if (m_waiting)
        m_source->abortDeviceOperation();
    m_wait.waitForFinished();
}

void CardProvider::startCheckCardEvent(bool waitContactless)
{
    bool expected = false;
    // Test and set are one atomic step, so of two simultaneous calls just one starts a wait.
    if (!m_waiting.compare_exchange_strong(expected, true))
        return;
    m_wait = QtConcurrent::run([this, waitContactless] {
        qDebug() << "startCheckCardEvent...";
        LibDataContracts::CheckEventRequest request;
        request.onMagneticStripe = true;
        request.onIcc = true;
        request.onCtls = waitContactless;
        request.onKeyPressed = false;
        request.timeout = 0;
        CheckEventEventCode::CODE event = CheckEventEventCode::UNDEFINED;
        try {
            event = m_source->checkEvent(request);
        } catch (const std::exception &error) {
            // A failed wait (no PIN pad) must not block every later one.
            m_waiting = false;
            qWarning() << "CardProvider: the card wait failed:" << error.what();
            return;
        }
        // Cleared before the signals, so a receiver finds no wait running and can start the next
        // one.
        m_waiting = false;
        if (event == CheckEventEventCode::UNDEFINED)
            emit canceledEvent();
        else
            emit cardEvent(event);
    });
}

QFuture<void> CardProvider::stopCheckCardEvent()
{
    return QtConcurrent::run([this] {
        if (!m_waiting)
            return;
        qDebug() << "stopCheckCardEvent...";
        try {
            // Caught here so that the returned future finishes normally instead of carrying the
            // exception to its caller.
            m_source->abortDeviceOperation();
        } catch (const std::exception &error) {
            qWarning() << "CardProvider: the abort failed:" << error.what();
        }
    });
}

QFuture<void> CardProvider::removeCard()
{
    return QtConcurrent::run([this] {
        try {
            m_source->removeCard(QString());
        } catch (const std::exception &error) {
            qWarning() << "CardProvider: the remove-card prompt failed:" << error.what();
        }
    });
}

} // namespace tarvex
