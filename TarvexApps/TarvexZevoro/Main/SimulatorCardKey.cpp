/*
 * Keeps one RSA key pair in a PEM file across starts. A readable key is loaded and returned; a
 * file that cannot be opened or parsed leads to a new pair, which replaces it. A new pair is
 * handed out only after it has been stored, since otherwise the next start would make a different
 * one.
 */
#include "TarvexZevoro/Main/SimulatorCardKey.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvex {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Replaces any old file; every other user is kept out before the first byte is written.
bool storeOwnerOnly(const QString &path, const std::string &content)
{
    QSaveFile file(path);
    // The permissions are set on the temporary file that QSaveFile writes; the old file stays in
    // place until commit.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly))
        return false;
    const qint64 size = qint64(content.size());
    return file.write(content.data(), size) == size && file.commit() && QFile::setPermissions(path, kOwnerOnly);
}

} // namespace

std::optional<RsaKeyPair> SimulatorCardKey::loadOrCreate(const QString &folder)
{
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray pem = file.readAll();
        file.close();
        try {
            RsaKeyPair pair = RsaKeyPair::fromPrivatePem(std::string_view(pem.constData(), std::size_t(pem.size())));
            // The private key's text is overwritten once parsed, here and on the failure path, so
            // this buffer does not leave it in freed memory.
            pem.fill('\0');
            // An older copy may have been left readable by others.
            QFile::setPermissions(path, kOwnerOnly);
            return pair;
        } catch (const std::invalid_argument &) {
            // Control falls through to the generation below, which overwrites the unreadable file.
            pem.fill('\0');
            qWarning() << "The simulators' card key cannot be read; a new one is made";
        }
    }
    try {
        RsaKeyPair pair = RsaKeyPair::generate();
        if (!QDir().mkpath(folder) || !storeOwnerOnly(path, pair.privatePem())) {
            qWarning() << "The simulators' card key cannot be stored in" << folder;
            return std::nullopt;
        }
        qInfo().noquote() << "A new card key was made for the simulators:" << path;
        return pair;
    } catch (const std::invalid_argument &) {
        qWarning() << "No card key can be made for the simulators";
        return std::nullopt;
    }
}

} // namespace tarvex
