// PEM kept on one line turned back into certificates, keys and TLS configurations; the client
// configuration's deployment material read from owner-only files. Every key and certificate is
// made when the test runs.

#include "TestRsaKeyPair.h"

#include "TarvexPayment/Controller/Common/LoadSslConfigurations.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestCertificates.h"

#include <QFile>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const QByteArray kHeader("-----BEGIN CERTIFICATE-----");
const QByteArray kFooter("-----END CERTIFICATE-----");

QByteArray oneLine(QByteArray pem)
{
    pem.replace('\n', QByteArray());
    return pem;
}

// The base64 body of a PEM text, for checking that it never reaches a log.
QByteArray bodyOf(const QByteArray &pem)
{
    QList<QByteArray> lines = pem.trimmed().split('\n');
    return lines.size() > 2 ? lines[1] : QByteArray();
}

TEST(LoadSslReflow, CutsTheBodyIntoLinesOf64Characters)
{
    struct ReflowCase
    {
        qsizetype bodyLength;
        QList<qsizetype> lines;
    };
    const ReflowCase cases[] = {
        {0, {}}, {1, {1}}, {63, {63}}, {64, {64}}, {65, {64, 1}}, {128, {64, 64}}, {129, {64, 64, 1}},
    };
    for (const ReflowCase &c : cases) {
        SCOPED_TRACE(c.bodyLength);
        QByteArray body;
        for (qsizetype i = 0; i < c.bodyLength; ++i)
            body += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64];
        QByteArray expected = kHeader + '\n';
        qsizetype at = 0;
        for (qsizetype length : c.lines) {
            expected += body.mid(at, length) + '\n';
            at += length;
        }
        expected += kFooter;
        EXPECT_EQ(LoadSslConfigurations::splitStringToPEMFormat(kHeader + body + kFooter), expected);
    }
}

TEST(LoadSslReflow, HeaderAloneOrShorterGivesNothing)
{
    EXPECT_TRUE(LoadSslConfigurations::splitStringToPEMFormat(kHeader).isEmpty());
    EXPECT_TRUE(LoadSslConfigurations::splitStringToPEMFormat(kHeader.left(10)).isEmpty());
    EXPECT_TRUE(LoadSslConfigurations::splitStringToPEMFormat({}).isEmpty());
    // Without a footer the whole rest is body.
    EXPECT_EQ(LoadSslConfigurations::splitStringToPEMFormat(kHeader + "x"), kHeader + "\nx\n");
}

TEST(LoadSslObjects, CertificatesFromOneLinePem)
{
    const TestCertificates &chain = TestCertificates::shared();
    ASSERT_FALSE(chain.isNull());
    struct CertificateCase
    {
        const char *name;
        QByteArray text;
        QSslCertificate expected;
        const char *logged;
    };
    const CertificateCase cases[] = {
        {"self-signed authority", oneLine(chain.caCertificate.toPem()), chain.caCertificate,
         "Certificate is self signed"},
        {"certificate signed by the authority", oneLine(chain.serverCertificate.toPem()), chain.serverCertificate,
         nullptr},
        {"header alone", kHeader, QSslCertificate(), "Certificate is null"},
        {"nothing", QByteArray(), QSslCertificate(), "Certificate is null"},
        {"damaged body", kHeader + "bm90IGEgY2VydGlmaWNhdGU=" + kFooter, QSslCertificate(), "Certificate is null"},
    };
    for (const CertificateCase &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const QSslCertificate certificate = LoadSslConfigurations::getCertificates(c.text);
        EXPECT_EQ(certificate, c.expected);
        EXPECT_EQ(certificate.isNull(), c.expected.isNull());
        if (c.logged)
            EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.logged)});
        else
            EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST(LoadSslObjects, PrivateKeyFromOneLinePemIsNeverLogged)
{
    TestRsaKeyPair pair(2048);
    const QByteArray pem = pair.privatePem();
    ASSERT_TRUE(pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));

    LogCapture log;
    const QSslKey key = LoadSslConfigurations::getPrivateKeys(oneLine(pem));
    ASSERT_FALSE(key.isNull());
    EXPECT_EQ(key, QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    EXPECT_EQ(key.type(), QSsl::PrivateKey);
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_TRUE(LoadSslConfigurations::getPrivateKeys("-----BEGIN PRIVATE KEY-----").isNull());
    EXPECT_TRUE(LoadSslConfigurations::getPrivateKeys(oneLine(TestCertificates::shared().caCertificate.toPem())).isNull());
    EXPECT_EQ(log.count(QStringLiteral("Cert key is null")), 2);
    EXPECT_FALSE(log.all().contains(QString::fromLatin1(bodyOf(pem).left(40))));
}

TEST(LoadSslConfigurationsServer, PresentsTheCertificateAndKey)
{
    const TestCertificates &chain = TestCertificates::shared();
    const QSslConfiguration configuration =
        LoadSslConfigurations::getSslServerConfigurations(chain.serverCertificate, chain.serverKey);
    EXPECT_EQ(configuration.localCertificate(), chain.serverCertificate);
    EXPECT_EQ(configuration.privateKey(), chain.serverKey);
    EXPECT_EQ(configuration.protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(configuration.peerVerifyMode(), QSslSocket::AutoVerifyPeer);
    EXPECT_TRUE(configuration.localCertificateChain().contains(chain.serverCertificate));
    EXPECT_TRUE(configuration.caCertificates().contains(chain.serverCertificate));
}

TEST(LoadSslConfigurationsServer, NullCertificateOrKeyGivesTheDefaultConfiguration)
{
    const TestCertificates &chain = TestCertificates::shared();
    const QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    {
        LogCapture log;
        EXPECT_EQ(LoadSslConfigurations::getSslServerConfigurations(chain.serverCertificate, QSslKey()), defaults);
        EXPECT_EQ(log.count(QStringLiteral("Certificate or key is null")), 1);
    }
    {
        LogCapture log;
        EXPECT_EQ(LoadSslConfigurations::getSslServerConfigurations(QSslCertificate(), chain.serverKey), defaults);
        EXPECT_EQ(log.count(QStringLiteral("Certificate or key is null")), 1);
    }
}

// The client configuration's root CA and key come from the deployment's files.
class LoadSslClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        LoadSslConfigurations::setClientMaterialFiles({}, {});
        qunsetenv(LoadSslConfigurations::clientCaFileVariable);
        qunsetenv(LoadSslConfigurations::clientKeyFileVariable);
    }

    QString write(const QString &name, const QByteArray &content, QFile::Permissions permissions)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return file.fileName();
    }

    QTemporaryDir dir;
    TestRsaKeyPair pair{2048};
    const TestCertificates &chain = TestCertificates::shared();
    const TestCertificates other = TestCertificates::generate();
    static constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
};

TEST_F(LoadSslClientTest, NullCertificateGivesTheDefaultConfiguration)
{
    EXPECT_EQ(LoadSslConfigurations::getSslClientConfigurations(QSslCertificate()),
              QSslConfiguration::defaultConfiguration());
}

TEST_F(LoadSslClientTest, WithoutDeploymentFilesTheConfigurationHasNoKeyAndWarns)
{
    LogCapture log;
    const QSslConfiguration configuration = LoadSslConfigurations::getSslClientConfigurations(chain.serverCertificate);
    EXPECT_EQ(configuration.localCertificate(), chain.serverCertificate);
    EXPECT_TRUE(configuration.localCertificateChain().contains(chain.serverCertificate));
    EXPECT_TRUE(configuration.privateKey().isNull());
    EXPECT_EQ(configuration.caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates());
    EXPECT_EQ(configuration.protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(configuration.peerVerifyMode(), QSslSocket::AutoVerifyPeer);
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 2);
}

TEST_F(LoadSslClientTest, ReadsTheRootAndKeyFromOwnerOnlyFiles)
{
    const QByteArray keyPem = pair.privatePem();
    struct FileCase
    {
        const char *name;
        QByteArray ca;
        QByteArray key;
        bool byEnvironment;
    };
    const FileCase cases[] = {
        {"PEM on one line, set by the program", oneLine(other.caCertificate.toPem()), oneLine(keyPem), false},
        {"ordinary PEM, named by the environment", other.caCertificate.toPem(), keyPem, true},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caFile = write(QStringLiteral("root.pem"), c.ca, ownerOnly | QFile::ReadGroup | QFile::ReadOther);
        const QString keyFile = write(QStringLiteral("client.key"), c.key, ownerOnly);
        if (c.byEnvironment) {
            LoadSslConfigurations::setClientMaterialFiles({}, {});
            qputenv(LoadSslConfigurations::clientCaFileVariable, QFile::encodeName(caFile));
            qputenv(LoadSslConfigurations::clientKeyFileVariable, QFile::encodeName(keyFile));
        } else {
            LoadSslConfigurations::setClientMaterialFiles(caFile, keyFile);
        }

        LogCapture log;
        const QSslConfiguration configuration =
            LoadSslConfigurations::getSslClientConfigurations(chain.serverCertificate);
        EXPECT_TRUE(configuration.caCertificates().contains(other.caCertificate));
        EXPECT_EQ(configuration.privateKey(), QSslKey(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
        EXPECT_EQ(configuration.localCertificate(), chain.serverCertificate);
        EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty());
        EXPECT_FALSE(log.all().contains(QString::fromLatin1(bodyOf(keyPem).left(40))));
    }
}

TEST_F(LoadSslClientTest, FilesOthersCanReachAreNotUsed)
{
    const QByteArray keyPem = pair.privatePem();
    struct PermissionCase
    {
        const char *name;
        QFile::Permissions ca;
        QFile::Permissions key;
        bool caUsed;
        bool keyUsed;
    };
    const PermissionCase cases[] = {
        {"key readable by the group", ownerOnly, ownerOnly | QFile::ReadGroup, true, false},
        {"key readable by anyone", ownerOnly, ownerOnly | QFile::ReadOther, true, false},
        {"root writable by the group", ownerOnly | QFile::WriteGroup, ownerOnly, false, true},
        {"root writable by anyone", ownerOnly | QFile::WriteOther, ownerOnly, false, true},
    };
    for (const PermissionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caFile = write(QStringLiteral("root.pem"), other.caCertificate.toPem(), c.ca);
        const QString keyFile = write(QStringLiteral("client.key"), keyPem, c.key);
        LoadSslConfigurations::setClientMaterialFiles(caFile, keyFile);

        LogCapture log;
        const QSslConfiguration configuration =
            LoadSslConfigurations::getSslClientConfigurations(chain.serverCertificate);
        EXPECT_EQ(configuration.caCertificates().contains(other.caCertificate), c.caUsed);
        EXPECT_EQ(!configuration.privateKey().isNull(), c.keyUsed);
        EXPECT_EQ(log.lines(QtWarningMsg).size(), 1);
        EXPECT_FALSE(log.all().contains(QString::fromLatin1(bodyOf(keyPem).left(40))));
    }
}

TEST_F(LoadSslClientTest, MissingOrWrongFilesLeaveTheirPartOut)
{
    const QString notAKey = write(QStringLiteral("client.key"), other.caCertificate.toPem(), ownerOnly);
    LoadSslConfigurations::setClientMaterialFiles(dir.filePath(QStringLiteral("missing.pem")), notAKey);
    LogCapture log;
    const QSslConfiguration configuration = LoadSslConfigurations::getSslClientConfigurations(chain.serverCertificate);
    EXPECT_EQ(configuration.caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates());
    EXPECT_TRUE(configuration.privateKey().isNull());
    EXPECT_EQ(configuration.localCertificate(), chain.serverCertificate);
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 2);
}

} // namespace
