/*
 * Turns the command line into start-up values and works out the next daily restart. One option
 * set, defined in configure, serves both the early look for the no-GUI switch and the full parse,
 * whose processed parser is then handed to fromParser.
 */
#include "TarvexZevoro/Main/StartupOptions.h"

#include <QCommandLineParser>

namespace tarvex {

namespace {

const QString kNoGui = QStringLiteral("no-gui");
const QString kNoHttp = QStringLiteral("no-http");
const QString kHttpPort = QStringLiteral("http-port");

} // namespace

QStringList StartupOptions::withoutDebuggerArguments(const QStringList &arguments)
{
    QStringList kept;
    for (const QString &argument : arguments) {
        // The text may stand anywhere in the argument, so forms with dashes or an attached value
        // are dropped too.
        if (!argument.contains(QLatin1String("qmljsdebugger"), Qt::CaseSensitive))
            kept << argument;
    }
    return kept;
}

void StartupOptions::configure(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("TarvexPaymentHttpServer helper"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({kNoGui, QStringLiteral("Disable GUI application.")});
    parser.addOption({kNoHttp, QStringLiteral("Disable http service.")});
    parser.addOption({{QStringLiteral("p"), kHttpPort}, QStringLiteral("Listen server on port <http-port>."), kHttpPort});
}

bool StartupOptions::wantsNoGui(const QStringList &arguments)
{
    QCommandLineParser parser;
    configure(parser);
    // Unknown options (the platform's own among them) are the full parse's business.
    parser.parse(arguments);
    return parser.isSet(kNoGui);
}

std::optional<quint16> StartupOptions::parsePort(const QString &text)
{
    // Five digits are enough for 65535 and keep toUInt from overflowing. Leading zeros count:
    // "00080" is port 80, "000080" is refused.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    // Checked by hand so that signs and spaces are refused rather than left to the conversion.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const uint value = text.toUInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

std::optional<StartupOptions> StartupOptions::fromParser(const QCommandLineParser &parser)
{
    StartupOptions options;
    options.noGui = parser.isSet(kNoGui);
    options.noHttp = parser.isSet(kNoHttp);
    // Without the option the default port stays; an invalid value fails the whole result instead
    // of falling back to it.
    if (parser.isSet(kHttpPort)) {
        const auto port = parsePort(parser.value(kHttpPort));
        if (!port)
            return std::nullopt;
        options.httpPort = *port;
    }
    return options;
}

QDateTime StartupOptions::nextDailyRestart(const QDateTime &now)
{
    QDateTime target(now.date(), QTime(23, 59, 59), now.timeSpec());
    // At 14:00 the target is the same day's 23:59:59; at exactly 23:59:59 it is the next day's, so
    // a restart at that moment does not schedule itself again at once.
    if (now >= target)
        target = QDateTime(now.date().addDays(1), QTime(23, 59, 59), now.timeSpec());
    return target;
}

} // namespace tarvex
