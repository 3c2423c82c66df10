// TefStation, the program a merchant runs: the payment terminal with its screens, the POS file
// exchange and the local HTTP service. Started (and started again) by the loader, which learns
// from the exit code how the program ended.

#include "TarvexZevoro/Main/StartupOptions.h"
#include "TarvexZevoro/Main/StartupReporter.h"
#include "TarvexZevoro/Main/TefStationProgram.h"

#include "common/InitAppCommon.h"

#include "TarvexZevoro/ProcessTerminator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace tarvex;

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool noGui = StartupOptions::wantsNoGui(StartupOptions::withoutDebuggerArguments(arguments));

    std::unique_ptr<QCoreApplication> app;
    if (noGui) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // High-DPI scaling is always on in Qt 6.
        app = std::make_unique<QApplication>(argc, argv);
        InitAppCommon::loadFonts();
        QApplication::setQuitOnLastWindowClosed(false);
    }
    QCoreApplication::setApplicationName(QStringLiteral("TarvexZevoro"));
    QCoreApplication::setOrganizationName(QStringLiteral("TarvexPayments"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.5.10"));

    // The application object has taken the platform's own options out of the list by now.
    QCommandLineParser parser;
    StartupOptions::configure(parser);
    parser.process(StartupOptions::withoutDebuggerArguments(QCoreApplication::arguments()));
    const auto options = StartupOptions::fromParser(parser);
    if (!options) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Porta inválida em --http-port: \"%1\" (use um número de 1 a 65535).")
                                    .arg(parser.value(QStringLiteral("http-port")))));
        return EXIT_FAILURE;
    }

    const auto reporter = StartupReporter::create(!options->noGui);
    int exitCode = 0;
    {
        TefStationProgram program(*options, TefStationProgram::Settings::fromEnvironment(), *reporter,
                                  ProcessTerminator::system());
        if (const auto early = program.startUp())
            exitCode = *early;
        else
            exitCode = program.exec();
    }
    app.reset();
    return exitCode;
}
