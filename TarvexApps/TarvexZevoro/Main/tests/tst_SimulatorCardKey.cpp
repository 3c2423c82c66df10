// The simulators' card key of an installation: made once, kept where only its owner reads it, and
// taken again at every later start.

#include "TarvexZevoro/Main/SimulatorCardKey.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tarvex::EncryptionHelper;
using tarvex::RsaKeyPair;
using tarvex::SimulatorCardKey;

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner;

bool write(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
}

} // namespace

// Made in a folder not there yet, owner-only; a later start takes the same key (and makes a copy
// left readable by others owner-only again); a file that holds no key is replaced by a new key; a
// folder where nothing can be stored gives no key rather than one that is lost at the next start.
TEST(SimulatorCardKey, MadeOnceOwnerOnlyAndTakenAgain)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("AppData"));
    const QString path = QDir(folder).filePath(QLatin1String(SimulatorCardKey::kFileName));

    const std::optional<RsaKeyPair> made = SimulatorCardKey::loadOrCreate(folder);
    ASSERT_TRUE(made);
    EXPECT_EQ(QFile::permissions(path) & ~kOwnerOnly, QFile::Permissions());
    const std::string publicPem = made->publicPem();

    ASSERT_TRUE(QFile::setPermissions(path, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));
    const std::optional<RsaKeyPair> again = SimulatorCardKey::loadOrCreate(folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicPem(), publicPem) << "made once per installation";
    EXPECT_EQ(QFile::permissions(path) & ~kOwnerOnly, QFile::Permissions());
    // What the terminal encrypts under the key of the first start, the later start reads.
    const std::string sealed = EncryptionHelper().encryptyPKCS1("4111111111111111", publicPem);
    EXPECT_EQ(again->decryptPKCS1(sealed), "4111111111111111");

    ASSERT_TRUE(write(path, "no key here", kOwnerOnly | QFile::ReadOther));
    const std::optional<RsaKeyPair> replaced = SimulatorCardKey::loadOrCreate(folder);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->publicPem(), publicPem);
    EXPECT_EQ(SimulatorCardKey::loadOrCreate(folder)->publicPem(), replaced->publicPem());
    EXPECT_EQ(QFile::permissions(path) & ~kOwnerOnly, QFile::Permissions());

    const QString blocked = root.filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(write(blocked, "not a folder", kOwnerOnly));
    EXPECT_FALSE(SimulatorCardKey::loadOrCreate(QDir(blocked).filePath(QStringLiteral("AppData"))));
}
