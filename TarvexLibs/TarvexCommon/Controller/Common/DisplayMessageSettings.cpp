#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"

#include <QSettings>

namespace tarvex {

const QString DisplayMessageSettings::checkCardCtlsMessage = QStringLiteral("APROXIME, INSIRA\nOU PASSE CARTÃO");
const QString DisplayMessageSettings::checkCardNoCtlsMessage = QStringLiteral("INSIRA OU\nPASSE O CARTÃO");

namespace {

// Key and default of each text. The defaults are laid out for the two 16-column lines of the PIN
// pad, so their spaces are part of them. The declined text's key ends in "Key" unlike the
// others; stored settings already use that name.
struct MessageKey
{
    const char *key;
    const char *defaultText;
};

constexpr MessageKey kMain{"DisplayMessage/mainMessage", ""};
constexpr MessageKey kInitializing{"DisplayMessage/initializingMessage", " SINCRONIZANDO   DADOS DA LOJA"};
constexpr MessageKey kProcessing{"DisplayMessage/processingMessage", "Processando..."};
constexpr MessageKey kApproved{"DisplayMessage/approvedMessage", "    PAGAMENTO       APROVADO"};
constexpr MessageKey kDeclined{"DisplayMessage/declinedMessageKey", "    PAGAMENTO        NEGADO"};

QString read(const MessageKey &message)
{
    return QSettings().value(QLatin1String(message.key), QString::fromUtf8(message.defaultText)).toString();
}

void write(const MessageKey &message, const QString &text)
{
    if (text.isEmpty())
        return;
    QSettings().setValue(QLatin1String(message.key), text);
}

} // namespace

QString DisplayMessageSettings::mainMessage()
{
    return read(kMain);
}

QString DisplayMessageSettings::initializingMessage()
{
    return read(kInitializing);
}

QString DisplayMessageSettings::processingMessage()
{
    return read(kProcessing);
}

QString DisplayMessageSettings::approvedMessage()
{
    return read(kApproved);
}

QString DisplayMessageSettings::declinedMessage()
{
    return read(kDeclined);
}

void DisplayMessageSettings::setMainMessage(const QString &text)
{
    write(kMain, text);
}

void DisplayMessageSettings::setInitializingMessage(const QString &text)
{
    write(kInitializing, text);
}

void DisplayMessageSettings::setProcessingMessage(const QString &text)
{
    write(kProcessing, text);
}

void DisplayMessageSettings::setApprovedMessage(const QString &text)
{
    write(kApproved, text);
}

void DisplayMessageSettings::setDeclinedMessage(const QString &text)
{
    write(kDeclined, text);
}

} // namespace tarvex
