/*
 * Hands out one recursive mutex per sale from a process-wide map that keeps an entry only while it
 * is claimed. Taking a sale draws a counted pointer from the registry and locks it; ending the
 * hold unlocks, gives the pointer back, then runs the hook. The registry's own mutex is not held
 * while a thread waits for a sale.
 */
#include "TarvexPayment/Controller/Core/SaleLocks.h"

#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"

#include <QHash>

namespace tarvex {

namespace {

class Registry
{
public:
    // The returned copy, made under m_mutex, counts as a claim at once, so release() cannot erase
    // the entry before the caller locks it.
    std::shared_ptr<std::recursive_mutex> lockOf(const QString &nsu)
    {
        std::lock_guard guard(m_mutex);
        std::shared_ptr<std::recursive_mutex> &lock = m_locks[nsu];
        if (!lock)
            lock = std::make_shared<std::recursive_mutex>();
        return lock;
    }
    // Forgets the sale's lock once nobody holds it or waits for it any more.
    void release(const QString &nsu, std::shared_ptr<std::recursive_mutex> &lock)
    {
        std::lock_guard guard(m_mutex);
        // Dropped before the count is read, so that 1 means only the map's pointer is left.
        lock.reset();
        const auto it = m_locks.find(nsu);
        if (it != m_locks.end() && it->use_count() == 1)
            m_locks.erase(it);
    }
    int claims(const QString &nsu)
    {
        std::lock_guard guard(m_mutex);
        const auto it = m_locks.constFind(nsu);
        // The map's own pointer is taken off: one holder and one waiter make a count of 3, giving
        // 2.
        return it == m_locks.cend() ? 0 : int(it->use_count()) - 1;
    }

private:
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<std::recursive_mutex>> m_locks;
};

Registry &registry()
{
    static Registry locks;
    return locks;
}

QString keyOf(const QString &nsu)
{
    return NsuText::padded(nsu).value_or(nsu);
}

std::mutex letGoHookMutex;
std::function<void(const QString &)> letGoHook;

} // namespace

SaleLocks::Hold::Hold(QString nsu, std::shared_ptr<std::recursive_mutex> lock)
    : m_nsu(std::move(nsu)), m_lock(std::move(lock))
{
}

SaleLocks::Hold::~Hold()
{
    // Must come before release(), which may destroy the mutex, and must run on the thread that
    // took the hold, since only the owner may unlock it.
    m_lock->unlock();
    registry().release(m_nsu, m_lock);
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard guard(letGoHookMutex);
        // Copied so that the hook runs without letGoHookMutex held and may itself call
        // setLetGoHook().
        hook = letGoHook;
    }
    if (hook)
        hook(m_nsu);
}

std::unique_ptr<SaleLocks::Hold> SaleLocks::hold(const QString &nsu)
{
    if (nsu.isEmpty())
        return nullptr;
    const QString key = keyOf(nsu);
    std::shared_ptr<std::recursive_mutex> lock = registry().lockOf(key);
    lock->lock();
    return std::unique_ptr<Hold>(new Hold(key, std::move(lock)));
}

std::unique_ptr<SaleLocks::Hold> SaleLocks::tryHold(const QString &nsu)
{
    if (nsu.isEmpty())
        return nullptr;
    const QString key = keyOf(nsu);
    std::shared_ptr<std::recursive_mutex> lock = registry().lockOf(key);
    if (!lock->try_lock()) {
        // The failed try still counts as a claim until it is given back.
        registry().release(key, lock);
        return nullptr;
    }
    return std::unique_ptr<Hold>(new Hold(key, std::move(lock)));
}

int SaleLocks::claims(const QString &nsu)
{
    return registry().claims(keyOf(nsu));
}

void SaleLocks::setLetGoHook(std::function<void(const QString &nsu)> hook)
{
    const std::lock_guard guard(letGoHookMutex);
    letGoHook = std::move(hook);
}

} // namespace tarvex
