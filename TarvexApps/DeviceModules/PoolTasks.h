#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QFuture>
#include <QList>
#include <QMutex>

namespace tarvex {

// The pool tasks an object started and that use it: its destructor waits for them, so that no
// task runs on after the object is gone. Finished tasks are forgotten as new ones come.
class DEVICEMODULES_EXPORT PoolTasks
{
public:
    ~PoolTasks() { waitForAll(); }

    QFuture<void> add(QFuture<void> task)
    {
        QMutexLocker lock(&m_mutex);
        m_tasks.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
        m_tasks.append(task);
        return task;
    }
    void waitForAll()
    {
        QList<QFuture<void>> tasks;
        {
            QMutexLocker lock(&m_mutex);
            tasks.swap(m_tasks);
        }
        for (QFuture<void> &task : tasks)
            task.waitForFinished();
    }

private:
    QMutex m_mutex;
    QList<QFuture<void>> m_tasks;
};

} // namespace tarvex
