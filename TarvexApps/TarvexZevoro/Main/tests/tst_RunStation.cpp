// How `make run` starts the program: on the display when there is one and the user chose no
// platform, else offscreen with the software renderer, always over the simulators.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct StationRun
{
    QString output;
    QString errors;
    int code = -1;
};

// Runs the start script on a stand-in program that prints what it was given.
StationRun runStation(const QMap<QString, QString> &variables)
{
    // The directory outlives `process`, which is declared later and so destroyed first; the
    // program's file is removed only after that.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("TefStation"));
    QFile file(program);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // `${NAME-unset}` without a colon prints "unset" only for an absent variable. One set to an
    // empty string prints as nothing, so a row also tells removal from emptying.
    file.write("#!/bin/sh\n"
               "echo \"platform=${QT_QPA_PLATFORM-unset} backend=${QT_QUICK_BACKEND-unset} "
               "simulated=${TARVEX_SIMULATED-unset} args=$*\"\n");
    file.close();
    // A newly written file has no execute bit, and without it the script could not start it as a
    // program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the inherited environment stays, `PATH` included, but these would let the
    // session running the tests decide a row's result.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "TARVEX_SIMULATED",
                             "TARVEX_USER_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // As the Makefile starts it: its own offscreen default in place.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Applied last, so a row's value wins over the default above. A row with only `DISPLAY` still
    // passes `QT_QPA_PLATFORM=offscreen` in, and its expected "platform=unset" shows the script
    // dropping it.
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"),
                  {QStringLiteral(TARVEX_SOURCE_DIR "/scripts/run-station"), program, QStringLiteral("--no-http")});
    EXPECT_TRUE(process.waitForFinished(30000));
    // Trimming removes the newline `echo` adds, so a row can compare the whole line.
    return {QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()), process.exitCode()};
}

} // namespace

TEST(RunStation, PicksTheDisplayOrOffscreenAndAlwaysSimulates)
{
    struct Row
    {
        QMap<QString, QString> variables;
        QString output;
        bool saysNoDisplay;
    };
    // The first and last rows both end offscreen but differ in the backend: "software" when the
    // script fell back, "unset" when the user chose offscreen.
    const std::vector<Row> rows{
        {{}, QStringLiteral("platform=offscreen backend=software simulated=1 args=--no-http"), true},
        {{{QStringLiteral("DISPLAY"), QStringLiteral(":0")}},
         QStringLiteral("platform=unset backend=unset simulated=1 args=--no-http"), false},
        {{{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}},
         QStringLiteral("platform=unset backend=unset simulated=1 args=--no-http"), false},
        {{{QStringLiteral("DISPLAY"), QStringLiteral(":0")}, {QStringLiteral("TARVEX_USER_QPA_PLATFORM"), QStringLiteral("xcb")}},
         QStringLiteral("platform=xcb backend=unset simulated=1 args=--no-http"), false},
        {{{QStringLiteral("TARVEX_USER_QPA_PLATFORM"), QStringLiteral("offscreen")}},
         QStringLiteral("platform=offscreen backend=unset simulated=1 args=--no-http"), false},
    };
    for (const Row &row : rows) {
        const StationRun run = runStation(row.variables);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.output, row.output);
        // Compared as equality, so the notice appearing where a display or a user's platform was
        // given fails too.
        EXPECT_EQ(run.errors.contains(QLatin1String("No display")), row.saysNoDisplay) << qPrintable(run.errors);
        EXPECT_TRUE(run.errors.contains(QLatin1String("777777777"))) << qPrintable(run.errors);
    }
}
