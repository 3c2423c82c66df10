#pragma once

#include <QString>

namespace tarvex {

// The little a service needs from its platform: it is started, stopped and logs. Here it runs in
// the foreground on the application object (a service manager such as systemd runs it as it is
// and collects its output in the system journal); SIGTERM and SIGINT stop it in order.
class ServiceBase
{
public:
    enum class MessageType { Success, Error, Warning, Information };

    explicit ServiceBase(QString name);
    virtual ~ServiceBase();

    ServiceBase(const ServiceBase &) = delete;
    ServiceBase &operator=(const ServiceBase &) = delete;

    QString serviceName() const { return m_name; }

    // Starts the service and runs the event loop of the existing application object until a stop
    // signal arrives; then stops the service and returns the loop's exit code.
    int exec();

    // Logs through Qt's message output.
    static void logMessage(const QString &message, MessageType type = MessageType::Success);

    virtual void start() = 0;
    virtual void stop() = 0;

private:
    QString m_name;
};

} // namespace tarvex
