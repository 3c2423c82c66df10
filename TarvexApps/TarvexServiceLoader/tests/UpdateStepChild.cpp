// A child process for the tests of interrupted updates: it runs one step of an update the way
// the program and the loader run it, so that the test can end it at a chosen point with SIGKILL.
//   unpack <package> <data folder>                 the updater unpacks a downloaded package
//   start <data folder> <n>                        the updater starts, clearing what an earlier run left
//   install <install folder> <data folder> <n>     the loader installs "extraction"
// The package may be a named pipe: the test then decides how far the unpacking gets. With n > 0
// the step stops after its n-th removal of a file or folder: it prints "stopped" and waits until
// it is killed. Otherwise it prints "removals=<count>" at its end, and its exit code is 0 when
// the step succeeded.
#include "DeviceModules/updater/IUpdaterModule.h"
#include "DeviceModules/updater/UpdaterProvider.h"
#include "TarvexServiceLoader/UpdateInstaller.h"
#include "TarvexTms/ITms.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_removals{0};
int g_stopAt = 0;

void removed()
{
    if (!g_counting)
        return;
    if (++g_removals == g_stopAt) {
        static const char stopped[] = "stopped\n";
        (void)!::write(STDOUT_FILENO, stopped, sizeof stopped - 1);
        for (;;)
            ::pause();
    }
}

class FolderModule : public tarvex::IUpdaterModule
{
public:
    explicit FolderModule(QString folder) : m_folder(std::move(folder)) {}
    QString getSignatureKey() const override { return {}; }
    QString defaultWritablePath() const override { return m_folder; }
    bool installPackage(const QString &, const QString &) const override { return false; }

private:
    QString m_folder;
};

class Unpacker : public tarvex::UpdaterProvider
{
public:
    explicit Unpacker(tarvex::IUpdaterModule &module)
        : UpdaterProvider(module, nullptr, nullptr, [] {}, UpdaterProvider::Options())
    {
    }
    bool unpack(const QString &package) { return extract(package, extractionFolder()); }
};

int finish(bool ok)
{
    std::printf("removals=%d\n", g_removals.load());
    return ok ? 0 : 1;
}

} // namespace

// Every removal of Qt's file functions ends in these two calls; the program's own definitions
// are found before the C library's.
extern "C" __attribute__((visibility("default"))) int unlink(const char *path) noexcept
{
    const int result = ::unlinkat(AT_FDCWD, path, 0);
    removed();
    return result;
}

extern "C" __attribute__((visibility("default"))) int rmdir(const char *path) noexcept
{
    const int result = ::unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
    removed();
    return result;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("unpack") && arguments.size() == 3) {
        FolderModule module(arguments.at(2));
        Unpacker updater(module);
        return finish(updater.unpack(arguments.at(1)));
    }
    if (mode == QLatin1String("start") && arguments.size() == 3) {
        FolderModule module(arguments.at(1));
        g_stopAt = arguments.at(2).toInt();
        g_counting = true;
        Unpacker updater(module);
        g_counting = false;
        return finish(true);
    }
    if (mode == QLatin1String("install") && arguments.size() == 4) {
        tarvex::UpdateFolders folders;
        folders.install = arguments.at(1);
        folders.programData = arguments.at(2);
        g_stopAt = arguments.at(3).toInt();
        g_counting = true;
        const bool ok = tarvex::installUpdate(folders);
        g_counting = false;
        return finish(ok);
    }
    std::fprintf(stderr, "usage: unpack <package> <data> | start <data> <n> | install <install> <data> <n>\n");
    return 2;
}
