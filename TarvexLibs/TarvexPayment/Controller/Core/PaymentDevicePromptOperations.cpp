// PIN entry, buffer encryption and the prompts: typed data and menus, asked at the PIN pad
// over the encrypted channel, otherwise from the host application or, in a process without a
// screen of its own, as a menu on the PIN pad's two-line display driven by its keys.

#include "TarvexPayment/Controller/Core/PaymentDevice.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/CheckEventKeyCode.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMetaEnum>

namespace tarvex {

namespace {

// Characters in one line of the PIN pad's display, as the key-driven menu lays it out. The
// position of the right-hand marker, column 15 counting from 0, is derived from it.
constexpr int kColumns = 16;

// Personal data the cardholder types is kept out of the log like the card's own secrets, and
// so is the expiry of a typed card (bodies sent to the services mask it too).
QString maskedForLog(GetClearDataMessageIndex::CODE code, const QString &text)
{
    // The listed codes borrow the mask of the CVV code, whatever masking their own code would get;
    // the other codes are masked under their own. A new prompt for personal data has to be added
    // to this list, or it is logged by the rule of its own code.
    switch (code) {
    case GetClearDataMessageIndex::DDD:
    case GetClearDataMessageIndex::DDD_RETYPE:
    case GetClearDataMessageIndex::PHONE:
    case GetClearDataMessageIndex::PHONE_RETYPE:
    case GetClearDataMessageIndex::DDD_AND_PHONE:
    case GetClearDataMessageIndex::DDD_AND_PHONE_RETYPE:
    case GetClearDataMessageIndex::CPF:
    case GetClearDataMessageIndex::CPF_RETYPE:
    case GetClearDataMessageIndex::RG:
    case GetClearDataMessageIndex::RG_RETYPE:
    case GetClearDataMessageIndex::CNPJ:
    case GetClearDataMessageIndex::CNPJ_RETYPE:
    case GetClearDataMessageIndex::CPF_OR_CNPJ:
    case GetClearDataMessageIndex::AUTOMOBILE_DRIVER_CODE:
    case GetClearDataMessageIndex::CLIENT_ID: // a customer document that is neither CPF nor CNPJ
    case GetClearDataMessageIndex::MONTH:
    case GetClearDataMessageIndex::YEAR:
        return StringUtils::getMaskedClearData(GetClearDataMessageIndex::CVV, text);
    default:
        return StringUtils::getMaskedClearData(code, text);
    }
}

QString indexName(GetClearDataMessageIndex::CODE code)
{
    // valueToKey gives null for a value outside the enum, so such a code is logged as its number
    // instead of building a string from null.
    const char *name = QMetaEnum::fromType<GetClearDataMessageIndex::CODE>().valueToKey(code);
    return name ? QString::fromLatin1(name) : QString::number(int(code));
}

// One option on the second line: centred, and always 16 columns wide, so that the markers in
// the first and last column have their place even for an empty option.
QString optionLine(const QString &option)
{
    // Padding does not shorten: a text that comes back from centring longer than 16 stays longer.
    // What the menu loop relies on is the lower bound, since it writes to positions 0 and 15 of
    // this string.
    return StringUtils::centerText(option, kColumns).leftJustified(kColumns, QLatin1Char(' '));
}

// The pair of keys that walks the menu backwards and forwards. It depends on the model because one
// key can mean opposite things: F3 is the previous key on a PPC920 and the next key on an iPP320.
struct MenuKeys
{
    CheckEventKeyCode::CODE previous;
    CheckEventKeyCode::CODE next;
};

// Looks for the model name anywhere in the reported text, ignoring case. A model that matches
// neither name, or an empty one, gets the UP and DOWN keys.
MenuKeys menuKeysFor(const QString &model)
{
    if (model.contains(QLatin1String("PPC920"), Qt::CaseInsensitive))
        return {CheckEventKeyCode::F3, CheckEventKeyCode::F4};
    if (model.contains(QLatin1String("iPP320"), Qt::CaseInsensitive))
        return {CheckEventKeyCode::F2, CheckEventKeyCode::F3};
    return {CheckEventKeyCode::UP, CheckEventKeyCode::DOWN};
}

} // namespace

GetPinResponse PaymentDevice::getPin(const GetPinRequest &request)
{
    GetPinResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    // On these two device types the host gets no message here. On the others it is told what to
    // ask of the cardholder before the command goes out, because sendCommand returns only once the
    // exchange is over.
    if (m_deviceType != DeviceType::Pos && m_deviceType != DeviceType::SmartPos) {
        QString text;
        // With the amount on display the text is fixed; otherwise it quotes the message of the
        // first entry. An empty entry list is allowed for and leaves just the prefix.
        if (request.showAmount)
            text = QStringLiteral("SOLICITE A SENHA");
        else
            text = QStringLiteral("SOLICITE: ") + (request.entries.isEmpty() ? QString() : request.entries.first().message);
        notifyHost(text, TransactionStatus::UNDEFINED, AbecsCommandsEnum::GET_PIN);
    }
    return sendCommand<GetPinResponse>(request);
}

EncryptBufferResponse PaymentDevice::encryptBuffer(const EncryptBufferRequest &request)
{
    EncryptBufferResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;
    return sendCommand<EncryptBufferResponse>(request);
}

GetClearDataResponse PaymentDevice::getClearData(const GetClearDataRequest &request)
{
    GetClearDataResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    // The PIN pad knows the prompts of the ABECS range only, and asks them over the channel.
    if (m_protocol->isSecureCommunicationActive() && quint32(request.code) <= 0xFFFFu) {
        // The unsigned comparison that leads here also turns a negative code into a very large
        // number, so it goes to the host like the codes above 0xFFFF.
        notifyHost(QStringLiteral("SOLICITE: ") + request.title, TransactionStatus::UNDEFINED,
                   AbecsCommandsEnum::GET_CLEAR_DATA);
        const GetClearDataResponse typed = sendCommand<GetClearDataResponse>(request);
        response.result = typed.result;
        response.clearData = typed.clearData;
    } else {
        // The data is to be typed at the host, so the PIN pad's display first sends the cardholder
        // to the screen. If that display command fails, the host is not asked at all.
        DisplayRequest display;
        display.message = QStringLiteral("INSIRA OS DADOS     NA TELA");
        response.result = sendCommand<DisplayResponse>(display).result;
        if (response.result.code != AbecsResult::ST_OK)
            return response;

        // A device without callbacks and a host that gives no answer end alike: empty data and
        // NOT_SUPPORTED. An empty string from the host is an answer, not a missing one.
        const std::optional<QString> answer = m_callbacks ? m_callbacks->getClearData(request) : std::nullopt;
        if (!answer) {
            response.clearData.clear();
            response.result = AbecsResult(AbecsResult::NOT_SUPPORTED);
        } else {
            response.clearData = *answer;
            // An answer that is too short counts as a cancellation, yet the typed text stays in
            // the response: with a minimum of 4, "123" gives ST_CANCEL and clearData "123".
            // Without a minimum the limit is 0 and even an empty answer passes.
            if (answer->size() < request.minSize.value_or(0))
                response.result = AbecsResult(AbecsResult::ST_CANCEL);
        }
    }

    qDebug().noquote() << indexName(request.code) << "-" << maskedForLog(request.code, response.clearData);
    return response;
}

// Chooses who shows the menu: the host, the PIN pad's own menu command, or the two-line menu
// walked with keys. The empty menu is refused before the connection check, so it causes no traffic
// to the PIN pad.
GetMenuSelectionResponse PaymentDevice::getMenuSelection(const GetMenuSelectionRequest &request)
{
    GetMenuSelectionResponse response;
    // A menu without options cannot be answered by anybody.
    if (request.options.isEmpty()) {
        response.result = AbecsResult(AbecsResult::NOT_SUPPORTED);
        return response;
    }
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    const bool secure = m_protocol->isSecureCommunicationActive();
    // Both POS types and forceCallback send the menu to the host even when the channel is
    // encrypted. A window in the host process counts only without encryption; with it, the PIN pad
    // asks.
    const bool askHost = m_deviceType == DeviceType::Pos || m_deviceType == DeviceType::SmartPos
                         || request.forceCallback || (hostHasGui() && !secure);
    if (!askHost && !secure)
        return obsoleteGetMenuSelection(request);

    if (askHost) {
        DisplayRequest display;
        display.message = QStringLiteral("SELECIONE: ") + request.title;
        response.result = sendCommand<DisplayResponse>(display).result;
        if (response.result.code != AbecsResult::ST_OK) {
            response.selectedIndex = -1;
            return response;
        }
        return GetMenuSelectionResponse::fromHostAnswer(m_callbacks ? m_callbacks->getMenuSelection(request)
                                                                    : std::nullopt);
    }

    notifyHost(QStringLiteral("AGUARDANDO SELEÇÃO\n NO PINPAD"), TransactionStatus::UNDEFINED,
               AbecsCommandsEnum::GET_MENU_SELECTION);
    return sendCommand<GetMenuSelectionResponse>(request);
}

GetMenuSelectionResponse PaymentDevice::obsoleteGetMenuSelection(const GetMenuSelectionRequest &request)
{
    GetMenuSelectionResponse response;
    if (request.options.isEmpty()) {
        response.result = AbecsResult(AbecsResult::NOT_SUPPORTED);
        return response;
    }

    // The model decides which keys walk the menu, so the menu cannot start without the terminal
    // information, and its failure becomes the menu's result.
    const GetTerminalInfoResponse info = getTerminalInfo();
    response.result = info.result;
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    const MenuKeys keys = menuKeysFor(info.model);
    const QString title = StringUtils::centerText(request.title, kColumns);
    const qsizetype last = request.options.size() - 1;
    qsizetype index = 0;
    QString option = optionLine(request.options.at(index));
    QChar leftMarker = QLatin1Char(' ');

    // Each pass draws the whole screen and waits for one key; the loop ends on ENTER, on cancel or
    // on a failed command.
    for (;;) {
        // The markers show where more options lie. With three options the first has only '>', the
        // second '<' and '>', the third only '<'; a single option has neither. They overwrite
        // whatever character the option has in those two columns.
        option[0] = leftMarker;
        option[kColumns - 1] = index < last ? QLatin1Char('>') : QLatin1Char(' ');

        // The two lines go out exactly as laid out: fitting them as free text would move the
        // markers out of their columns.
        response.result = showMenuScreen(title, option);
        if (response.result.code != AbecsResult::ST_OK)
            return response;

        // Both flags matter: watchCancelKey makes checkEvent throw on the cancel key, and
        // onKeyPressed makes it hand back the other keys instead of waiting on.
        CheckEventRequest keyWait;
        keyWait.onKeyPressed = true;
        keyWait.watchCancelKey = true;
        CheckEventResponse event;
        try {
            event = checkEvent(keyWait);
        } catch (const AbecsResult &cancelled) {
            response.result = cancelled;
            return response;
        }
        response.result = event.result;
        if (response.result.code != AbecsResult::ST_OK)
            return response;

        // The walk stops at both ends and does not wrap round. A previous key on the first option
        // matches no branch, so the same screen is drawn again, as for a key without a meaning
        // here.
        if (event.keyCode == keys.previous && index > 0) {
            --index;
        } else if (event.keyCode == keys.next) {
            if (index < last)
                ++index;
        } else if (event.keyCode == CheckEventKeyCode::ENTER) {
            response.result = AbecsResult(AbecsResult::ST_OK);
            // The list counts from 0 and the answer from 1, so ENTER on the first option returns
            // 1.
            response.selectedIndex = int(index) + 1;
            return response;
        }
        // Built afresh even when the index did not move, because the markers were written into the
        // old string.
        option = optionLine(request.options.at(index));
        leftMarker = index > 0 ? QLatin1Char('<') : QLatin1Char(' ');
    }
}

AbecsResult PaymentDevice::showMenuScreen(const QString &firstLine, const QString &secondLine)
{
    // Checked again for each screen, since the session can be dropped between two keys by a reply
    // that did not match its command.
    const AbecsResult connection = checkConnection();
    if (connection.code != AbecsResult::ST_OK)
        return connection;

    DisplayRequest request;
    request.message = firstLine + QLatin1Char('\n') + secondLine;
    const AbecsResult result = sendCommand<DisplayResponse>(request).result;
    // The host gets a copy of the screen whether or not the PIN pad accepted it; the caller learns
    // of a failure from the returned result.
    notifyHost(StringUtils::fromDisplayMessage(request.message), TransactionStatus::UNDEFINED,
               AbecsCommandsEnum::DISPLAY);
    return result;
}

bool PaymentDevice::hostHasGui() const
{
    // A console process runs on a plain QCoreApplication, so the cast gives null, as it does when
    // no application object exists yet. Both count as having no window.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace tarvex
