#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace tarvex {

std::atomic<bool> AppSettings::InternalNetworkRouter{false};

namespace {

const QString kProgramDataFolder = QStringLiteral("AppData");
const QString kDbFolder = QStringLiteral("db");
const QString kLogFolder = QStringLiteral("logs");
const QString kConfigFile = QStringLiteral("config.json");
const QString kProbeFile = QStringLiteral("test_file.txt");

// Deployment hosts of the two services. Both variants of each service reach the same origin;
// the router variant exists so a deployment behind an internal router can be given its own host
// without touching the callers. Real deployments override the host with the environment
// variables below.
struct ServiceUrls
{
    const char *direct;
    const char *viaRouter;
    const char *environmentVariable;
};

constexpr ServiceUrls kGateway{"https://gateway.tarvex.example", "https://gateway.tarvex.example",
                               "GPRS_API_GATEWAY_URL"};
constexpr ServiceUrls kTms{"https://tms.tarvex.example", "https://tms.tarvex.example", "GPRS_API_TMS_URL"};

void logDebug(const QString &text)
{
    qDebug().noquote() << text;
}

void logWarning(const QString &text)
{
    qWarning().noquote() << text;
}

QUrl serviceUrl(const ServiceUrls &service)
{
    QUrl url(QString::fromLatin1(AppSettings::InternalNetworkRouter ? service.viaRouter : service.direct));

    const QString value = QString::fromUtf8(qgetenv(service.environmentVariable));
    if (value.isEmpty())
        return url;

    // A bare number only moves the port, so a test server on this machine keeps the real host
    // name in the certificate check.
    bool isNumber = false;
    const int port = value.toInt(&isNumber, 10);
    if (isNumber) {
        url.setPort(port);
        return url;
    }

    // Only host and port are taken over: the scheme stays HTTPS whatever the value says.
    const QUrl overrideUrl(value, QUrl::TolerantMode);
    url.setHost(overrideUrl.host(QUrl::FullyDecoded));
    url.setPort(overrideUrl.port());
    return url;
}

QString withTrailingSeparator(const QString &folder)
{
    QString native = QDir::toNativeSeparators(folder);
    if (!native.endsWith(QDir::separator()))
        native += QDir::separator();
    return native;
}

} // namespace

QString AppSettings::fallbackHomePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/TefStation");
#else
    return QDir(QDir::homePath()).filePath(QStringLiteral("TefStation"));
#endif
}

bool AppSettings::canWriteToDirectory(const QString &folder)
{
    // An empty name would silently mean the current folder.
    if (folder.isEmpty())
        return false;

    const QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        return false;

    QFile probe(dir.filePath(kProbeFile));
    const bool opened = probe.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (opened) {
        probe.close();
        probe.remove();
    }
    return opened;
}

QString AppSettings::getHomePath()
{
    const QString home = homeFolder();
    if (!canWriteToDirectory(home))
        logDebug(QStringLiteral("Erro gravando na pasta: ") + home);
    return home;
}

QString AppSettings::homeFolder()
{
    // A deployment (or a test) may place the program's folders elsewhere than beside it; only
    // an absolute folder, so that the current folder never decides where the data go.
    QString home;
    const QString configured = qEnvironmentVariable("TARVEX_HOME");
    if (!configured.isEmpty()) {
        if (QDir::isAbsolutePath(configured))
            home = QDir::cleanPath(configured);
        else
            logWarning(QStringLiteral("TARVEX_HOME is not an absolute folder and is ignored: ") + configured);
    }
    // applicationDirPath() only complains and answers nothing before the application object.
    if (home.isEmpty() && QCoreApplication::instance())
        home = QCoreApplication::applicationDirPath();
    if (home.isEmpty())
        home = QDir::currentPath();
    if (home.isEmpty()) {
        home = fallbackHomePath();
        logWarning(QStringLiteral("Falha em pegar o diretorio, definindo %1 como padrao").arg(home));
    }
    return home;
}

QString AppSettings::getProgramDataPath()
{
    const QString path = QDir(getHomePath()).filePath(kProgramDataFolder);
    if (!canWriteToDirectory(path))
        logDebug(QStringLiteral("Erro gravando na pasta: ") + path);
    return path;
}

QString AppSettings::getAppDataDirPath()
{
    return getProgramDataPath();
}

QString AppSettings::getGenericDataDirPath()
{
    return getProgramDataPath();
}

QString AppSettings::getDbDirPath()
{
    return QDir(getProgramDataPath()).filePath(kDbFolder);
}

QString AppSettings::getLogDirPath()
{
    const QString path = QDir(getProgramDataPath()).filePath(kLogFolder);
    if (!QDir(path).exists() && !QDir().mkpath(path)) {
        logDebug(QStringLiteral("Falha ao criar o diretorio: ") + path + QStringLiteral(" assumindo path padrao"));
        return fallbackHomePath();
    }
    return path;
}

int AppSettings::platformFolderAccessRepair(const QString &nativeFolder, const QString &userName)
{
#ifdef Q_OS_WIN
    // Full control for the user, inherited by the files and folders created inside.
    return QProcess::execute(QStringLiteral("icacls"),
                             {nativeFolder, QStringLiteral("/grant"), userName + QStringLiteral(":(OI)(CI)F")});
#else
    // No access-control list to extend here: the owner-only mode that checkAndSetPermissions sets
    // next is the repair.
    Q_UNUSED(nativeFolder)
    Q_UNUSED(userName)
    return 0;
#endif
}

bool AppSettings::checkAndSetPermissions(const QStringList &folders)
{
    return checkAndSetPermissions(folders, &AppSettings::platformFolderAccessRepair);
}

bool AppSettings::checkAndSetPermissions(const QStringList &folders, const FolderAccessRepair &repair)
{
    const QString userName = qEnvironmentVariable("USERNAME");

    for (const QString &folder : folders) {
        if (canWriteToDirectory(folder))
            continue;

        const QString nativeFolder = withTrailingSeparator(folder);
        if (repair && repair(nativeFolder, userName) != 0) {
            logDebug(QStringLiteral("Erro configurando permissoes para o usuario ") + userName + QStringLiteral(": ")
                     + folder);
        }

        // Owner-only, with the execute bits: a folder without them cannot be entered, and a
        // folder others may write would let them plant files the program trusts.
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                             | QFile::WriteUser | QFile::ExeUser;
        if (!QFile::setPermissions(folder, ownerOnly)) {
            logDebug(QStringLiteral("Falha ao definir permissões na pasta."));
            return false;
        }

        if (!canWriteToDirectory(folder)) {
            logDebug(QStringLiteral("A aplicacao nao pode prosseguir devido a falta de permissao na pasta: ")
                     + nativeFolder);
            return false;
        }
    }
    return true;
}

void AppSettings::getConfigFile()
{
    readConfigFile(QDir(getProgramDataPath()).filePath(kConfigFile));
}

void AppSettings::readConfigFile(const QString &configFilePath)
{
    QFile file(configFilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logWarning(QStringLiteral("Não foi possível abrir o arquivo de configuração:") + configFilePath);
        InternalNetworkRouter = false;
        return;
    }

    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isNull()) {
        logWarning(QStringLiteral("Erro ao analisar o JSON."));
        InternalNetworkRouter = false;
        return;
    }
    if (!document.isObject()) {
        logWarning(QStringLiteral("JSON inválido: Não é um objeto."));
        InternalNetworkRouter = false;
        return;
    }

    const QJsonValue value = document.object().value(QStringLiteral("InternalNetworkRouter"));
    if (value.isBool()) {
        InternalNetworkRouter = value.toBool();
    } else {
        logWarning(QStringLiteral("A chave 'InternalNetworkRouter' não foi encontrada ou não é do tipo bool."));
        InternalNetworkRouter = false;
    }
}

QUrl AppSettings::getGatewayUrl()
{
    return serviceUrl(kGateway);
}

QUrl AppSettings::getTmsUrl()
{
    return serviceUrl(kTms);
}

} // namespace tarvex
