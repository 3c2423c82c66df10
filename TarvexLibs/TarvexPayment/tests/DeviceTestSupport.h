#pragma once

// A payment device over the real link and transport, talking to the scripted PIN pad on a
// pseudo-terminal, with host callbacks that record what they are told and answer what a test
// sets; and a link stand-in for the device kinds no serial PIN pad reports (POS terminals).

#include "AbecsPeer.h"
#include "RecordingCallbacks.h"

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/PinpadDeviceWired.h"
#include "TarvexPayment/Controller/Core/PaymentDevice.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace devicetest {

using namespace std::chrono_literals;

inline tarvex::AbecsLinkTimings fastTimings()
{
    // Each wait leaves a loaded machine time to answer; the tests that wait out a silent PIN pad
    // take a few of them.
    return {400ms, 3000ms, 1000ms};
}

inline QByteArray alpha(const QByteArray &text, int width)
{
    return text.leftJustified(width, ' ', true);
}

inline QByteArray numeric(qsizetype value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0', true);
}

// A fixed-form reply: id, status, three-digit length, body.
inline QByteArray fixedReply(const char *id, const char *status, const QByteArray &body)
{
    return QByteArray(id) + status + numeric(body.size(), 3) + body;
}

// The identity reply of the fixed terminal-information query (acquirer index 0).
inline QByteArray identityReply(const QByteArray &status, const QByteArray &model, const QByteArray &serial)
{
    return fixedReply("GIN", status.constData(),
                      alpha("MAKER", 20) + alpha(model, 19) + "C" + alpha("OS 1.2", 20) + alpha("2.12", 4)
                          + alpha("APP 3.4", 16) + alpha(serial, 20));
}

// Host callbacks that also answer prompts.
class Host : public tarvex::test::RecordingCallbacks
{
public:
    std::optional<QString> getClearData(const tarvex::GetClearDataRequest &request) override
    {
        ++clearDataRequests;
        lastClearDataTitle = request.title;
        return clearDataAnswer;
    }

    std::optional<int> getMenuSelection(const tarvex::GetMenuSelectionRequest &request) override
    {
        ++menuRequests;
        lastMenuTitle = request.title;
        return menuAnswer;
    }

    QStringList notificationTexts() const
    {
        QStringList texts;
        for (const auto &n : notifications())
            texts.append(n.text);
        return texts;
    }

    std::optional<QString> clearDataAnswer;
    std::optional<int> menuAnswer;
    int clearDataRequests = 0;
    int menuRequests = 0;
    QString lastClearDataTitle;
    QString lastMenuTitle;
};

// A device that can be told whether its process has a screen of its own, and that counts the
// aborts it is asked for (from any thread).
class TestDevice : public tarvex::PaymentDevice
{
public:
    using PaymentDevice::PaymentDevice;

    void requestAbort() override
    {
        ++aborts;
        PaymentDevice::requestAbort();
    }

    bool gui = true;
    std::atomic<int> aborts{0};

protected:
    bool hostHasGui() const override { return gui; }
};

// The device, its link and transport, and the PIN pad at the other end of the line.
class PinpadRig
{
public:
    // With `encrypted`, the PIN pad returns a session key on open and every later command
    // travels in its TLV form inside the encrypted channel.
    explicit PinpadRig(bool encrypted = false, tarvex::AbecsLinkTimings timings = fastTimings())
        : link(std::make_shared<tarvex::AbecsPinpadProtocol>(host, transport, timings))
    {
        peer.setOpenBehaviour({"000", encrypted, 16});
        transport->setScanEnabled(false);
    }

    // Opens the PIN pad and forgets the commands and notifications of the opening.
    void open()
    {
        device.open();
        peer.sync();
        peer.clearRecords();
    }

    QList<QByteArray> codes() const { return peer.commandCodes(); }
    QList<QByteArray> payloads() const
    {
        QList<QByteArray> out;
        for (const auto &c : peer.commands())
            out.append(c.payload);
        return out;
    }

    tarvex::test::AbecsPeer peer;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<tarvex::PinpadDeviceWired> transport =
        std::make_shared<tarvex::PinpadDeviceWired>(peer.devicePath());
    std::shared_ptr<tarvex::AbecsPinpadProtocol> link;
    TestDevice device{link, host, 0ms};
};

// A link without a line: replies come from per-command queues (default: the code and "000"),
// and the device kind is the test's choice.
class ScriptedLink : public tarvex::IPaymentProtocol
{
public:
    explicit ScriptedLink(tarvex::DeviceType::CODE type, std::shared_ptr<tarvex::IPaymentCallbacks> callbacks = {})
        : IPaymentProtocol(std::move(callbacks))
        , m_type(type)
    {
    }

    QByteArray send(const QByteArray &command) override
    {
        sent.append(command);
        const QByteArray code = command.left(3);
        auto &queue = replies[code];
        if (queue.empty())
            return code + "000";
        QByteArray reply = queue.front();
        queue.pop_front();
        return reply;
    }
    bool reconnect() const override { return true; }
    void requestAbort() override {}
    tarvex::DeviceType::CODE deviceType() const override { return m_type; }
    std::optional<QString> getClearDataViaCallback(const tarvex::GetClearDataRequest &) override { return {}; }
    std::optional<int> getMenuSelectionViaCallback(const tarvex::GetMenuSelectionRequest &) override { return {}; }
    std::optional<int> notifyViaCallback(const QString &, tarvex::TransactionStatus::CODE,
                                         tarvex::AbecsCommandsEnum::CODE) override
    {
        return {};
    }

    QList<QByteArray> codes() const
    {
        QList<QByteArray> out;
        for (const QByteArray &c : sent)
            out.append(c.left(3));
        return out;
    }

    QList<QByteArray> sent;
    QMap<QByteArray, std::deque<QByteArray>> replies;

private:
    tarvex::DeviceType::CODE m_type;
};

} // namespace devicetest
