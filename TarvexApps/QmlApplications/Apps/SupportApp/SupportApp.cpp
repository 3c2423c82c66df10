/*
 * Keeps a copy of the stored logging settings and flips their debug window. The constructor fills
 * the copy from the configuration; the getters answer from that copy alone, without reading the
 * store again. A toggle changes the copy, writes it back and then has the logger configure itself.
 */
#include "QmlApplications/Apps/SupportApp/SupportApp.h"

#include "TarvexLog/Controller/LogSettings.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"

#include <QDebug>

namespace tarvex {

namespace {

const QString kLoggingKey = QStringLiteral("logging");

} // namespace

SupportApp::SupportApp(QObject *parent)
    : QObject(parent), m_settings(std::make_unique<LogSettings>()), m_clock([] { return QDateTime::currentDateTime(); })
{
    const QString stored = m_unitOfWork.configRepository()->value(kLoggingKey, QStringLiteral("{}"));
    // A value that cannot be read must not take the page down with it: it counts as off, and
    // the next toggle writes a sound one.
    try {
        nlohmann::json::parse(stored.toStdString()).get_to(*m_settings);
    } catch (const nlohmann::json::exception &error) {
        qWarning().noquote() << QStringLiteral("The stored \"logging\" setting cannot be read (%1); detailed logging counts as off")
                                    .arg(QString::fromUtf8(error.what()));
        // Parsing may have succeeded and the conversion failed part-way, so whatever it left of
        // the window is dropped.
        m_settings->debugInfo.reset();
    }
}

SupportApp::~SupportApp() = default;

void SupportApp::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

bool SupportApp::debugInfoLogIsEnabled() const
{
    return m_settings->debugInfo && m_settings->debugInfo->enable;
}

QDateTime SupportApp::debugInfoLogEndTimer() const
{
    // The enabled check comes first because it also proves that `debugInfo` is not null.
    if (debugInfoLogIsEnabled() && m_settings->debugInfo->enableEnd.isValid())
        return m_settings->debugInfo->enableEnd;
    return {};
}

void SupportApp::toggleDebugInfoLog()
{
    if (debugInfoLogIsEnabled()) {
        m_settings->debugInfo.reset();
    } else {
        auto info = std::make_shared<DebugInfo>();
        info->enable = true;
        info->enableStart = m_clock();
        // 6 * 60 * 60 = 21600 seconds: a window switched on at 10:00 ends at 16:00.
        info->enableEnd = info->enableStart.addSecs(debugWindowSeconds);
        m_settings->debugInfo = info;
    }
    const nlohmann::json json = *m_settings;
    if (!m_unitOfWork.configRepository()->setValue(kLoggingKey, QString::fromStdString(json.dump())))
        qWarning() << "The \"logging\" setting could not be stored";
    // Has to follow the write, since the logger works from the stored setting.
    Logger::instance().configure();
}

} // namespace tarvex
