#pragma once

#include <QDateTime>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace tarvex {

// The command line of the main program and the start-up values worked out from it and from the
// clock.
struct StartupOptions
{
    static constexpr quint16 defaultHttpPort = 4090;

    bool noGui = false;
    bool noHttp = false;
    quint16 httpPort = defaultHttpPort;

    // The arguments without the QML debugger's, which the parser would take for unknown options.
    static QStringList withoutDebuggerArguments(const QStringList &arguments);
    // The description, help and version and the program's three options.
    static void configure(QCommandLineParser &parser);
    // Whether "no-gui" is among the arguments; read before the application object exists,
    // since it decides which one is made. Everything else is left to the full parse.
    static bool wantsNoGui(const QStringList &arguments);
    // A port is a decimal number from 1 to 65535; anything else is no port.
    static std::optional<quint16> parsePort(const QString &text);
    // The values of a parser that has processed the arguments; empty when the port is no port.
    static std::optional<StartupOptions> fromParser(const QCommandLineParser &parser);

    // The next daily restart: today's 23:59:59, or tomorrow's once that moment has come.
    static QDateTime nextDailyRestart(const QDateTime &now);
};

} // namespace tarvex
