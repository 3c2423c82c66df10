/*
 * Prepares a graphical program at start-up from files built into its resources. One step registers
 * the bundled fonts and sets the default font; the other unpacks extra files to disk, in the
 * folder AppSettings names. The two steps do not depend on each other.
 */
#include "common/InitAppCommon.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace tarvex {

void InitAppCommon::loadFonts()
{
    static const char *const fonts[] = {
        "Roboto/Roboto-BlackItalic.ttf", "Roboto/Roboto-Black.ttf",        "Roboto/Roboto-BoldItalic.ttf",
        "Roboto/Roboto-Bold.ttf",        "Roboto/Roboto-Italic.ttf",       "Roboto/Roboto-LightItalic.ttf",
        "Roboto/Roboto-Light.ttf",       "Roboto/Roboto-MediumItalic.ttf", "Roboto/Roboto-Medium.ttf",
        "Roboto/Roboto-Regular.ttf",     "Roboto/Roboto-ThinItalic.ttf",   "Roboto/Roboto-Thin.ttf",
        "DroidSansMono/DroidSansMono.ttf", "DejaVuSans/DejaVuSans.ttf",
    };
    const QString folder = QStringLiteral(":/TarvexComponents/fonts/");
    for (const char *font : fonts) {
        const QString path = folder + QString::fromLatin1(font);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
    QGuiApplication::setFont(QFont(QStringLiteral("Roboto"), 10));
}

void InitAppCommon::writeExtraFiles()
{
    // Asked for once, before the loop, because each call works the path out again and probes the
    // folder by writing to it. The call also creates the folder if it is missing.
    const QString target = AppSettings::getAppDataDirPath();
    QDirIterator entries(QStringLiteral(":/ExtraFiles"), QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString source = entries.next();
        const QString name = QFileInfo(source).fileName();
        // Only the file name is kept, so of two entries with the same name in different
        // subfolders, the later one replaces the earlier.
        const QString destination = QDir(target).filePath(name);
        // QFile::copy refuses to overwrite, so an existing file has to go first.
        if (QFile::exists(destination))
            QFile::remove(destination);
        QFile file(source);
        if (file.copy(destination))
            qDebug() << "Extracted extra file" << name;
        else
            qCritical() << "Error extracting extra file" << file.errorString();
    }
}

} // namespace tarvex
