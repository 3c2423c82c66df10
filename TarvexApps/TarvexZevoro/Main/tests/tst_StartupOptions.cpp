/*
 * Checks how the command line and two other start-up values are turned into settings, by calling
 * the static functions directly, with no program started and no state shared between the tests. A
 * raw argument list can be stripped of debugger arguments or searched for the no-screens flag
 * without a parser. The full options go through a QCommandLineParser that has to be configured
 * first, then parsed, then read. The daily restart time and the probe host are computed from plain
 * values. Most cases are rows of a table, and the failure messages print the row's input.
 */
#include "TarvexZevoro/Main/StartupOptions.h"
#include "TarvexZevoro/Main/TefStationProgram.h"

#include <QCommandLineParser>

#include <gtest/gtest.h>

using namespace tarvex;

// The match is a case-sensitive search anywhere in the argument: "xqmljsdebuggery" goes because it
// contains the name, while "-QMLJSDEBUGGER" and "qmljsdebuggeR" stay. The order of what is left is
// kept.
TEST(StartupOptions, DropsEveryArgumentNamingTheQmlDebuggerExactly)
{
    const QStringList in{QStringLiteral("TefStation"), QStringLiteral("-qmljsdebugger=port:1234"),
                         QStringLiteral("--no-gui"), QStringLiteral("xqmljsdebuggery"), QStringLiteral("-QMLJSDEBUGGER"),
                         QStringLiteral("qmljsdebuggeR")};
    EXPECT_EQ(StartupOptions::withoutDebuggerArguments(in),
              (QStringList{QStringLiteral("TefStation"), QStringLiteral("--no-gui"), QStringLiteral("-QMLJSDEBUGGER"),
                           QStringLiteral("qmljsdebuggeR")}));
}

TEST(StartupOptions, ReadsModesAndPortFromEitherName)
{
    struct Row
    {
        QStringList arguments;
        bool noGui;
        bool noHttp;
        std::optional<quint16> port; // empty: the start-up stops
    };
    // A port is plain digits from 1 to 65535, and 4090 when none is given. A sign, a trailing
    // space, an empty text, 0 or 65536 gives no options at all instead of falling back to 4090.
    const std::vector<Row> rows{
        {{}, false, false, 4090},
        {{QStringLiteral("-p"), QStringLiteral("8080")}, false, false, 8080},
        {{QStringLiteral("--http-port"), QStringLiteral("8080")}, false, false, 8080},
        {{QStringLiteral("--http-port=65535"), QStringLiteral("--no-gui")}, true, false, 65535},
        {{QStringLiteral("--no-http"), QStringLiteral("-p"), QStringLiteral("1")}, false, true, 1},
        {{QStringLiteral("-p"), QStringLiteral("abc")}, false, false, std::nullopt},
        {{QStringLiteral("-p"), QStringLiteral("0")}, false, false, std::nullopt},
        {{QStringLiteral("-p"), QStringLiteral("65536")}, false, false, std::nullopt},
        {{QStringLiteral("-p"), QStringLiteral("-80")}, false, false, std::nullopt},
        {{QStringLiteral("-p"), QStringLiteral("+80")}, false, false, std::nullopt},
        {{QStringLiteral("-p"), QStringLiteral("80 ")}, false, false, std::nullopt},
        {{QStringLiteral("-p"), QStringLiteral("")}, false, false, std::nullopt},
    };
    for (const Row &row : rows) {
        QCommandLineParser parser;
        StartupOptions::configure(parser);
        const QStringList arguments = QStringList{QStringLiteral("TefStation")} + row.arguments;
        // Parsing succeeds for the bad ports too, since the parser takes any text as the value of
        // -p; the refusal comes from fromParser.
        ASSERT_TRUE(parser.parse(arguments)) << qPrintable(arguments.join(' '));
        // The raw search has to agree with the parsed flag checked further down, also in rows
        // whose port is refused.
        EXPECT_EQ(StartupOptions::wantsNoGui(arguments), row.noGui) << qPrintable(arguments.join(' '));
        const auto options = StartupOptions::fromParser(parser);
        // Stops the test on a mismatch, because the port is dereferenced below.
        ASSERT_EQ(options.has_value(), row.port.has_value()) << qPrintable(arguments.join(' '));
        if (!options)
            continue;
        EXPECT_EQ(options->noGui, row.noGui);
        EXPECT_EQ(options->noHttp, row.noHttp);
        EXPECT_EQ(options->httpPort, *row.port);
    }
}

TEST(StartupOptions, NoGuiIsFoundAmongOptionsTheParserDoesNotKnow)
{
    EXPECT_TRUE(StartupOptions::wantsNoGui({QStringLiteral("TefStation"), QStringLiteral("-platform"),
                                            QStringLiteral("offscreen"), QStringLiteral("--no-gui")}));
    EXPECT_FALSE(StartupOptions::wantsNoGui({QStringLiteral("TefStation"), QStringLiteral("--unknown")}));
}

// The result is strictly later than now: 23:59:58.999 still gives the same day, but 23:59:59
// itself already gives the next day, so the moment just reached is not returned again.
TEST(StartupOptions, DailyRestartIsTheNextElevenFiftyNineFiftyNine)
{
    const QDate day(2026, 3, 3);
    const QDate next(2026, 3, 4);
    struct Row
    {
        QTime now;
        QDate expected;
    };
    for (const Row &row : {Row{QTime(0, 0, 0), day}, Row{QTime(10, 0, 0), day}, Row{QTime(23, 59, 58, 999), day},
                           Row{QTime(23, 59, 59), next}, Row{QTime(23, 59, 59, 500), next}}) {
        const QDateTime now(day, row.now);
        EXPECT_EQ(StartupOptions::nextDailyRestart(now), QDateTime(row.expected, QTime(23, 59, 59)))
            << qPrintable(row.now.toString(QStringLiteral("hh:mm:ss.zzz")));
    }
    // The last day of a year moves into the next one.
    EXPECT_EQ(StartupOptions::nextDailyRestart(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
              QDateTime(QDate(2027, 1, 1), QTime(23, 59, 59)));
}

TEST(StartupOptions, ProbeHostIsAHostWithAnOptionalPort)
{
    struct Row
    {
        QString text;
        bool ok;
        QString host;
        quint16 port;
    };
    // Without a port the result is 443. An empty host, a port that is no number and port 0 are
    // refused.
    for (const Row &row : {Row{QStringLiteral("example.com"), true, QStringLiteral("example.com"), 443},
                           Row{QStringLiteral("127.0.0.1:8443"), true, QStringLiteral("127.0.0.1"), 8443},
                           Row{QStringLiteral("host:abc"), false, {}, 0}, Row{QStringLiteral(":443"), false, {}, 0},
                           Row{QStringLiteral("host:0"), false, {}, 0}}) {
        // Declared anew for each row, so that a result left by an earlier row cannot make a later
        // one pass.
        QString host;
        quint16 port = 0;
        EXPECT_EQ(TefStationProgram::Settings::parseProbeHost(row.text, &host, &port), row.ok) << qPrintable(row.text);
        if (row.ok) {
            EXPECT_EQ(host, row.host);
            EXPECT_EQ(port, row.port);
        }
    }
}
