#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace tarvex {

struct LogSettings;

// The support page's back end: switches the log's debug and info output on for six hours, or
// off, through the stored "logging" setting, which the logger applies at once. Each page makes
// its own and reads the stored state again.
class TARVEXZEVORO_EXPORT SupportApp : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 debugWindowSeconds = 6 * 60 * 60;

    explicit SupportApp(QObject *parent = nullptr);
    ~SupportApp() override;

    // The time a new window starts from; the local clock unless a test sets another.
    void setClock(std::function<QDateTime()> clock);

public slots:
    bool debugInfoLogIsEnabled() const;
    // The end of the window while it is on; an invalid date-time otherwise.
    QDateTime debugInfoLogEndTimer() const;
    void toggleDebugInfoLog();

private:
    UnitOfWork m_unitOfWork;
    std::unique_ptr<LogSettings> m_settings;
    std::function<QDateTime()> m_clock;
};

} // namespace tarvex
