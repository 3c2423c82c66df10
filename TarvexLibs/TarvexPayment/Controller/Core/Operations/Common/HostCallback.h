#pragma once

#include <QDebug>
#include <QString>

#include <exception>

namespace tarvex::HostCallback {

// Runs a callback of the host (receipt printing, progress, approval). The host's failure is
// logged and goes no further: once the gateway has answered, the answer, the stored row and the
// gateway must keep agreeing, and no step may run twice because a printer failed.
template<typename Call>
bool guarded(const char *what, Call &&call)
{
    try {
        call();
        return true;
    } catch (const std::exception &error) {
        qCritical().noquote() << QStringLiteral("The host's %1 failed: %2")
                                     .arg(QLatin1String(what), QString::fromUtf8(error.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("The host's %1 failed").arg(QLatin1String(what));
    }
    return false;
}

} // namespace tarvex::HostCallback
