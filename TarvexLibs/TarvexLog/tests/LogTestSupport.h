#pragma once

#include "TarvexLog/Controller/LogEnvironment.h"
#include "TarvexLog/Controller/LoggerWriter.h"
#include "TarvexLog/Controller/StorageInfoWrapper.h"

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace logtest {

// A configuration store in memory, shared by every copy of its LogConfig.
class MemoryConfig
{
public:
    // Both functions hold the state by shared pointer, so the returned LogConfig keeps working
    // after this object is gone.
    tarvex::LogConfig config() const
    {
        auto state = m_state;
        tarvex::LogConfig c;
        c.value = [state](const QString &key, const QString &defaultValue) {
            QMutexLocker lock(&state->mutex);
            const QString v = state->values.value(key);
            // A key stored with an empty text counts as absent here and gives the default, whereas
            // get() returns the empty text.
            return v.isEmpty() ? defaultValue : v;
        };
        c.setValue = [state](const QString &key, const QString &value) {
            QMutexLocker lock(&state->mutex);
            state->values.insert(key, value);
            return true;
        };
        return c;
    }
    void set(const QString &key, const QString &value)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->values.insert(key, value);
    }
    QString get(const QString &key) const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->values.value(key);
    }

private:
    struct State
    {
        QMutex mutex;
        QMap<QString, QString> values;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The free-space question answered by the test.
class FakeStorage : public tarvex::StorageInfoWrapper
{
public:
    FakeStorage() : tarvex::StorageInfoWrapper(QStringLiteral("/")) {}
    bool hasSpaceAvailable() const override { return spaceAvailable.load(); }
    std::atomic<bool> spaceAvailable{true};
};

// Where a volume check hangs, as it does on a stalled disk: from arm() on, every check that
// passes here waits until open().
class StallGate
{
public:
    // Call it once the writer is set up; checks made earlier pass straight through.
    void arm()
    {
        std::lock_guard lock(m_mutex);
        m_armed = true;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True once a check is held here.
    bool waitUntilHolding(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_holding; });
    }
    // Waits without a bound, so a test that arms the gate must also open it or the held thread
    // never ends. One condition variable serves both the test and the held check, so each wait
    // tests its own flag. m_holding is not reset after open().
    void pass()
    {
        std::unique_lock lock(m_mutex);
        if (!m_armed)
            return;
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_holding = false;
    bool m_open = false;
};

// The writer's volume check over a gate: plenty of space, once the gate lets the check through.
class StallingStorage : public tarvex::StorageInfoWrapper
{
public:
    explicit StallingStorage(std::shared_ptr<StallGate> gate)
        : tarvex::StorageInfoWrapper(QStringLiteral("/"))
        , m_gate(std::move(gate))
    {
    }
    // The writer calls this with its file mutex held, so a check held at the gate also blocks
    // others that need the file, as a stalled disk would.
    bool hasSpaceAvailable() const override
    {
        m_gate->pass();
        return true;
    }

private:
    // Shared with the test, so the gate still exists for a loop that was let go and is only later
    // released.
    std::shared_ptr<StallGate> m_gate;
};

// A file that cannot be opened gives an empty list, the same as an empty file; check for existence
// separately where that matters.
inline QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    QTextStream in(&f);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// Opened without text mode, so line endings come back exactly as stored.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

} // namespace logtest
